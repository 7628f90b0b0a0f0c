// SPDX-License-Identifier: MIT
// The view of a reading: legend, strips, captions and list rows, for every front end.
#include "decode/reading_view.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

// The state's value is the index into StateKeys, so table and enum must keep the same order; at()
// throws for a value outside the table.
const TViewKey& StateKeyOf(TBlockState state) { return StateKeys.at(static_cast<std::size_t>(state)); }

// A block simply read has no key, so the table starts at the second value: bmRepaired (1) is entry
// 0, bmVoted (2) is entry 1. Callers must expect the null pointer.
const TViewKey* MadeKeyOf(TBlockMade made) {
  return made == TBlockMade::bmRead ? nullptr : &MadeKeys.at(static_cast<std::size_t>(made) - 1);
}

// The key lookups above index by enum value; these checks stop the build when the pinned values
// move. The two states between bsGood and bsMissing have to be kept in step with StateKeys by
// hand.
static_assert(static_cast<int>(TBlockState::bsGood) == 0 && static_cast<int>(TBlockState::bsMissing) == 3);
static_assert(static_cast<int>(TBlockMade::bmRepaired) == 1 && static_cast<int>(TBlockMade::bmVoted) == 2);

// Strip r belongs to recordings[r] and is empty when nothing lies on it. The order of the passes
// counts: the last one adds only blocks whose start no earlier mark has, so the marks of the files
// must be in place before it.
std::vector<std::vector<TBlockMark>> StripMarks(const std::vector<TRecording>& recordings,
                                                const std::vector<TFoundFile>& files) {
  std::vector<std::vector<TBlockMark>> marks(recordings.size());
  // Guards each index into marks; a block or gap without a valid recording gets no mark.
  const auto valid = [&](int r) { return r >= 0 && r < static_cast<int>(recordings.size()); };
  // The copies the files are made of, with their verdict in the file.
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    const std::vector<TFileBlock>& blocks = files[fi].Blocks;
    for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
      const TFileBlock& b = blocks[bi];
      if (b.State == TBlockState::bsMissing || !valid(b.Recording)) continue;  // missing ones below
      // The last two values lead back to the file and to the block's index in it, which is not its
      // number. The fault place is -1 unless the block is bad, and consumers test it for being at
      // least 0.
      marks[static_cast<std::size_t>(b.Recording)].push_back(
          {b.Read.Start, b.Read.End, b.Number(), b.State, b.Made,
           b.State == TBlockState::bsBad ? FaultPlace(b.Read) : -1, static_cast<int>(fi), static_cast<int>(bi)});
    }
  }
  // Blocks no recording holds, between their neighbours.
  for (std::size_t fi = 0; fi < files.size(); ++fi)
    for (const TMissingPlace& p : MissingPlaces(files[fi])) {
      if (!valid(p.Recording)) continue;
      const TFileBlock& b = files[fi].Blocks[p.Block];
      marks[static_cast<std::size_t>(p.Recording)].push_back(
          {p.Start, p.End, b.Number(), b.State, b.Made, -1, static_cast<int>(fi), static_cast<int>(p.Block)});
    }
  // Copies read but not taken (another recording's was better): their own verdict. A
  // recording (one channel) has one block at a place, whatever number a file gave it.
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    std::vector<TBlockMark>& own = marks[r];
    // The start identifies a block within its recording. Doubles are compared exactly here, which
    // matches only a start carried over unchanged, so it must not be rounded on the way.
    std::set<double> taken;
    for (const TBlockMark& m : own) taken.insert(m.Start);
    for (const TReadBlock& b : recordings[r].Blocks)
      if (!taken.contains(b.Start))
        own.push_back({b.Start, b.End, b.Number(), b.Good() ? TBlockState::bsGood : TBlockState::bsBad,
                       TBlockMade::bmRead, b.Good() ? -1 : FaultPlace(b), -1, -1});
    // The passes append one after the other, so only this sort brings the marks into the order of
    // the tape.
    std::sort(own.begin(), own.end(), [](const TBlockMark& a, const TBlockMark& b) { return a.Start < b.Start; });
  }
  return marks;
}

// While a recording still runs, blocks after the last one heard are not lost, only not played yet.
// With blocks 0 to 4 of 10 heard except 2, the marks of 5 to 9 go and that of 2 stays.
void DropStillToCome(std::vector<std::vector<TBlockMark>>& marks, const std::vector<TFoundFile>& files) {
  std::vector<std::size_t> lastHeard(files.size(), 0);
  // The indices rise, so the last assignment wins. A file with nothing heard keeps 0, and so only
  // a mark of its block 0 can stay.
  for (std::size_t f = 0; f < files.size(); ++f)
    for (std::size_t b = 0; b < files[f].Blocks.size(); ++b)
      if (files[f].Blocks[b].State != TBlockState::bsMissing) lastHeard[f] = b;
  for (std::vector<TBlockMark>& own : marks)
    std::erase_if(own, [&](const TBlockMark& m) {
      // Marks that belong to no file have File -1 and are kept; the range test comes before
      // lastHeard is indexed.
      return m.State == TBlockState::bsMissing && m.File >= 0 &&
             static_cast<std::size_t>(m.File) < files.size() &&
             static_cast<std::size_t>(m.Block) > lastHeard[static_cast<std::size_t>(m.File)];
    });
}

// Only exactly 1 takes the singular, so 0 gives "0 Dateien, 0 Blöcke".
std::string RecordingSoFarLine(std::size_t files, std::size_t blocks) {
  return "Aufnahme läuft: " + (files == 1 ? std::string("1 Datei") : std::to_string(files) + " Dateien") + ", " +
         (blocks == 1 ? std::string("1 Block") : std::to_string(blocks) + " Blöcke") + " gelesen.";
}

std::string RecordingCaption(const std::vector<TRecording>& recordings, int recording) {
  if (recording < 0 || static_cast<std::size_t>(recording) >= recordings.size()) return "?";
  const TRecording& rec = recordings[static_cast<std::size_t>(recording)];
  // RecordingLabel wants a block but uses just its Channel, so an otherwise empty one will do.
  TReadBlock any;
  any.Channel = rec.Channel;
  // A rate of 0 would divide by zero and shows as no length instead. 441000 samples at 44100 per
  // second make 10 seconds.
  const double seconds = rec.SampleRate > 0 ? static_cast<double>(rec.Samples) / rec.SampleRate : 0;
  return RecordingLabel(any, recordings, recording) + " – " + MinSecTenths(seconds) + ", " +
         std::to_string(static_cast<long long>(std::lround(rec.SampleRate))) + " Hz";
}

// SavedAs holds the error message when there is no path. Ok judges only what was read, so it can
// be true for a file that was not written.
TFileRow FileRow(const TWrittenFile& w) {
  const TFoundFile& f = w.File;
  TFileRow row;
  row.Name = f.HeaderGood ? PrintableText(Latin1ToUtf8(f.Header.Name)) : "(Kopfblock fehlerhaft)";
  row.Ext = f.HeaderGood ? PrintableText(Latin1ToUtf8(f.Header.Ext)) : "";
  row.Kind = FileKindText(f);
  row.Timing = ReadTimingName(f.Timing);
  row.Blocks = std::to_string(f.GoodBlocks()) + " von " + std::to_string(f.Blocks.size());
  row.State = FileStateText(f);
  row.SavedAs = w.Path.empty() ? w.Error : PrintableText(w.Path);
  row.Ok = f.Ok();
  return row;
}

// Walks the blocks and the missing runs side by side, which needs the runs in the order of the
// blocks. The iterator moves on only when its run has been turned into a row.
std::vector<TBlockRow> BlockRows(const TFoundFile& found, const std::vector<TRecording>& recordings) {
  std::vector<TBlockRow> rows;
  const std::vector<TMissingRun> runs = MissingRuns(found);
  auto run = runs.begin();
  const auto add = [](std::string& to, const std::string& text) { to = to.empty() ? text : to + "; " + text; };
  for (std::size_t i = 0; i < found.Blocks.size(); ++i) {
    const TFileBlock& b = found.Blocks[i];
    TBlockRow row;
    row.First = i;
    // A run of missing blocks is one row, as in the summary.
    if (b.State == TBlockState::bsMissing && run != runs.end() && run->First == i) i = (run++)->Last;
    // For a run from 3 to 7, First is 3, i has jumped to 7, and the loop goes on with block 8. The
    // reference b still means block 3, which gives the first number of the range below.
    row.Last = i;
    row.Number = i > row.First ? Hex2(b.Number()) + "–" + Hex2(found.Blocks[i].Number()) : Hex2(b.Number());
    // A single missing block gets no reason text; its number and state say it all.
    if (i > row.First) row.Reason = MissingRunText(found, {row.First, i});
    row.State = BlockStateText(b.State);
    row.StateKey = b.State;
    row.MadeKey = b.Made;
    // A missing block has no reading behind it, so its place and recording show a dash rather than
    // the defaults in b.Read.
    const bool present = b.State != TBlockState::bsMissing;
    row.Made = present ? BlockMadeText(b.Made) : "";
    row.Place = present ? MinSecTenths(b.Read.Start) : "–";
    row.Recording = present ? RecordingLabel(b.Read, recordings, b.Recording) : "–";
    // Plain assignment loses nothing here, since only a run of missing blocks has a reason by now.
    // What follows goes through add, which joins with "; ".
    if (b.State == TBlockState::bsBad)
      row.Reason = FaultPlaceText(b.Read);
    else if (b.State == TBlockState::bsDisputed)
      row.Reason = "gute Kopien weichen voneinander ab";
    if (b.Read.NumberFromPlace) add(row.Reason, NumberFromPlaceText(b.Read));
    // The first block of a later part says so.
    if (const std::size_t part = found.PartOf(row.First); part > 0 && found.PartStarts[part - 1] == row.First) {
      // PartLine may begin with blanks, which have no place in a list row. It must hold some other
      // character, or substr would throw.
      std::string line = PartLine(found, part);
      add(row.Reason, line.substr(line.find_first_not_of(' ')));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// The same rounding as for "start" in ReadJson, so both outputs give equal numbers for the same
// time: 1.23456789 becomes 1.234568.
double Micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// Takes a table of any length and keeps its order, which becomes the order of the legend.
nlohmann::ordered_json KeysJson(const auto& keys) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TViewKey& k : keys)
    list.push_back({{"key", k.Key}, {"text", k.Text}, {"colour", k.Colour}, {"letter", k.Letter}});
  return list;
}

// The small addend catches products that fall just short of a whole number: 0.29 * 100 is
// 28.999999999999996 in doubles, which floor alone would make 28 instead of 29.
std::int64_t SampleOf(const TRecording& r, double seconds) {
  return static_cast<std::int64_t>(std::floor(seconds * r.SampleRate + 1e-6));
}

// What the detail of a mark tells, as texts: its place, and for a block read its level,
// how sure it was, its sums, why it is bad and where, its number from its place.
void PutDetail(nlohmann::ordered_json& j, const TBlockMark& m, const TReadBlock* read, const TRecording& rec) {
  j["startText"] = MinSecTenths(m.Start);
  j["endText"] = MinSecTenths(m.End);
  j["firstSample"] = SampleOf(rec, m.Start);
  j["lastSample"] = SampleOf(rec, m.End);
  // No block behind the mark, as for a missing one: its place is all there is to tell.
  if (!read) return;
  j["levelText"] = GermanDecimal(read->Level, 2);
  j["qualityText"] = GermanDecimal(read->Quality, 2);
  j["sumsText"] = "Prüfsumme gelesen " + Hex2(read->SumRead) + ", berechnet " + Hex2(read->SumComputed);
  // The mark's verdict decides, not the block's own: a copy judged disputed in its file gets no
  // fault entries.
  if (m.State == TBlockState::bsBad) {
    j["fault"] = FaultKey(read->Fault());
    j["faultPlace"] = FaultPlaceText(*read);
    j["faultSample"] = SampleOf(rec, FaultPlace(*read));
  }
  if (read->NumberFromPlace) j["numberFromPlaceText"] = NumberFromPlaceText(*read);
}

}  // namespace

nlohmann::ordered_json ReadingViewJson(const std::vector<TRecording>& recordings,
                                       const std::vector<TWrittenFile>& files) {
  // Copied in the order of files, so a mark's File is an index into both. The loop below keeps
  // pointers into these blocks, so the vector must not change once the marks are made.
  std::vector<TFoundFile> found;
  for (const TWrittenFile& w : files) found.push_back(w.File);
  nlohmann::ordered_json view;
  // The library turns a braced list into an object when each element is a pair that starts with a
  // string; otherwise it would become an array.
  view["legend"] = {{"states", KeysJson(StateKeys)}, {"made", KeysJson(MadeKeys)}};
  nlohmann::ordered_json strips = nlohmann::ordered_json::array();
  const std::vector<std::vector<TBlockMark>> marks = StripMarks(recordings, found);
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TBlockMark& m : marks[r]) {
      nlohmann::ordered_json jm{{"start", Micro(m.Start)}, {"end", Micro(m.End)}, {"number", m.Number},
                                {"numberText", Hex2(m.Number)}, {"state", StateKeyOf(m.State).Key},
                                {"made", MadeKeyOf(m.Made) ? MadeKeyOf(m.Made)->Key : "read"},
                                {"file", m.File}, {"block", m.Block}};
      // The key is absent, not -1, where no fault place is known.
      if (m.FaultAt >= 0) jm["faultAt"] = Micro(m.FaultAt);
      // The block behind the mark: the copy a file took, or the recording's own.
      const TReadBlock* read = nullptr;
      // A file's copy is looked up by index, because a file may have changed its verdict or
      // number. A mark without a file is found by its exact start, which works because m keeps the
      // unrounded value; only the JSON gets the rounded one.
      if (m.File >= 0 && m.State != TBlockState::bsMissing)
        read = &found[static_cast<std::size_t>(m.File)].Blocks[static_cast<std::size_t>(m.Block)].Read;
      else if (m.File < 0)
        for (const TReadBlock& b : recordings[r].Blocks)
          if (b.Start == m.Start) read = &b;
      PutDetail(jm, m, read, recordings[r]);
      list.push_back(std::move(jm));
    }
    const TRecording& rec = recordings[r];
    // The strips follow the order of recordings. The caption contains a path, so it passes through
    // ValidUtf8 to keep the JSON valid.
    strips.push_back({{"recordingIndex", r}, {"channel", rec.Channel},
                      {"caption", ValidUtf8(RecordingCaption(recordings, static_cast<int>(r)))},
                      {"secondsText", MinSecTenths(rec.SampleRate > 0 ? static_cast<double>(rec.Samples) / rec.SampleRate : 0.0)},
                      {"marks", std::move(list)}});
  }
  view["strips"] = std::move(strips);
  nlohmann::ordered_json fileViews = nlohmann::ordered_json::array();
  // The order is that of files, so "file" in a mark is the position in this list, and its "block"
  // belongs to the row whose "first" to "last" encloses it: block 5 of a missing run 3 to 7 finds
  // the row with 3 and 7.
  for (const TWrittenFile& w : files) {
    const TFileRow row = FileRow(w);
    nlohmann::ordered_json jf;
    jf["row"] = {{"name", ValidUtf8(row.Name)}, {"ext", ValidUtf8(row.Ext)}, {"kind", row.Kind},
                 {"timing", row.Timing},        {"blocks", row.Blocks},      {"state", row.State},
                 {"savedAs", ValidUtf8(row.SavedAs)}, {"ok", row.Ok}};
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const TBlockRow& b : BlockRows(w.File, recordings))
      rows.push_back({{"first", b.First},
                      {"last", b.Last},
                      {"number", b.Number},
                      {"state", b.State},
                      {"stateKey", StateKeyOf(b.StateKey).Key},
                      {"made", b.Made},
                      {"place", b.Place},
                      {"recording", ValidUtf8(b.Recording)},
                      {"reason", ValidUtf8(b.Reason)}});
    jf["blocks"] = std::move(rows);
    nlohmann::ordered_json partLines = nlohmann::ordered_json::array();
    // Starts at 1 because only later parts have a line; a file in one part gets an empty list.
    for (std::size_t k = 1; k < w.File.Parts(); ++k) {
      const std::string line = PartLine(w.File, k);
      partLines.push_back(line.substr(line.find_first_not_of(' ')));
    }
    jf["partLines"] = std::move(partLines);
    // The runs of missing blocks in the words of the summary ("Blöcke 1A–CF fehlen (182)").
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    // A file without gaps gets an empty list, so the key can be read without a test.
    for (const TMissingRun& run : MissingRuns(w.File)) missing.push_back(MissingRunText(w.File, run));
    jf["missingText"] = std::move(missing);
    fileViews.push_back(std::move(jf));
  }
  view["files"] = std::move(fileViews);
  return view;
}

}  // namespace bandlauf
