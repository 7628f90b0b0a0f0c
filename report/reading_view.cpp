// SPDX-License-Identifier: MIT
// The view of a reading: legend, strips, captions and list rows, for every front end.
#include "report/reading_view.h"
#include "report/block_waves.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

// The value of the state is the index into StateKeys, so the table must keep the order of the
// enum.
const TViewKey& StateKeyOf(TBlockState state) { return StateKeys.at(static_cast<std::size_t>(state)); }

// MadeKeys has no entry for a block that was simply read, hence the shift by one: bmRepaired (1)
// takes entry 0, bmVoted (2) entry 1. Callers must expect nullptr for bmRead.
const TViewKey* MadeKeyOf(TBlockMade made) {
  return made == TBlockMade::bmRead ? nullptr : &MadeKeys.at(static_cast<std::size_t>(made) - 1);
}

// These two lines stop the build when the enum values that the table lookups above rely on are
// moved.
static_assert(static_cast<int>(TBlockState::bsGood) == 0 && static_cast<int>(TBlockState::bsMissing) == 3);
static_assert(static_cast<int>(TBlockMade::bmRepaired) == 1 && static_cast<int>(TBlockMade::bmVoted) == 2);

// Fills one list for each recording, under the same index, in three passes: blocks taken into
// files, missing blocks at their estimated places, then copies no file took. The last pass must
// come after the first, since it leaves out what is marked already.
std::vector<std::vector<TBlockMark>> StripMarks(const std::vector<TRecording>& recordings,
                                                const std::vector<TFoundFile>& files) {
  std::vector<std::vector<TBlockMark>> marks(recordings.size());
  const auto valid = [&](int r) { return r >= 0 && r < static_cast<int>(recordings.size()); };
  // The copies the files are made of, with their verdict in the file.
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    const std::vector<TFileBlock>& blocks = files[fi].Blocks;
    for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
      const TFileBlock& b = blocks[bi];
      if (b.State == TBlockState::bsMissing || !valid(b.Recording)) continue;  // missing ones below
      // A fault place of -1 means that there is none. The last two values are the indexes of the
      // file and of the block in it, by which later steps find the block again.
      marks[static_cast<std::size_t>(b.Recording)].push_back(
          {b.Read.Start, b.Read.End, b.Number(), b.State, b.Made,
           b.State == TBlockState::bsBad ? FaultPlace(b.Read) : -1, static_cast<int>(fi), static_cast<int>(bi)});
    }
  }
  // Blocks no recording holds, between their neighbours.
  for (std::size_t fi = 0; fi < files.size(); ++fi)
    for (const TMissingPlace& p : MissingPlaces(files[fi])) {
      // The place lies in the recording of a neighbour, whose index may itself be outside the
      // list.
      if (!valid(p.Recording)) continue;
      const TFileBlock& b = files[fi].Blocks[p.Block];
      marks[static_cast<std::size_t>(p.Recording)].push_back(
          {p.Start, p.End, b.Number(), b.State, b.Made, -1, static_cast<int>(fi), static_cast<int>(p.Block)});
    }
  // Copies read but not taken (another recording's was better). A recording (one
  // channel) has one block at a place, whatever number a file gave it.
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    std::vector<TBlockMark>& own = marks[r];
    std::set<double> taken;
    // Starts serve as identity and are compared exactly. That works because the files carry the
    // times of the blocks read unchanged; a time rounded or worked out anew would not be found,
    // and the block would be marked twice.
    for (const TBlockMark& m : own) taken.insert(m.Start);
    // Leads from the start of a copy to the file and block it was heard for. If two blocks name
    // the same start, the later one in the loops stays.
    std::map<double, std::pair<int, int>> heard;  // this recording's copies in a file
    for (std::size_t fi = 0; fi < files.size(); ++fi)
      for (std::size_t bi = 0; bi < files[fi].Blocks.size(); ++bi)
        for (const TBlockHeard& h : files[fi].Blocks[bi].Heard)
          if (h.Recording == static_cast<int>(r)) heard[h.Start] = {static_cast<int>(fi), static_cast<int>(bi)};
    for (const TReadBlock& b : recordings[r].Blocks) {
      if (taken.contains(b.Start)) continue;
      // Begins as a copy that belongs to no file (-1, -1), with the verdict of its own reading.
      // The lookup below replaces this where a file heard it.
      TBlockMark m{b.Start, b.End, b.Number(), b.Good() ? TBlockState::bsGood : TBlockState::bsBad,
                   TBlockMade::bmRead, b.Good() ? -1 : FaultPlace(b), -1, -1};
      if (const auto it = heard.find(b.Start); it != heard.end()) {
        m.File = it->second.first;
        m.Block = it->second.second;
        const TFileBlock& fb = files[static_cast<std::size_t>(m.File)].Blocks[static_cast<std::size_t>(m.Block)];
        // A disputed or voted block did not replace this copy by a single other one, so the mark
        // shows the verdict of the file's block. TakenFrom stays unset, which makes
        // MarkDetailLines describe the file's block.
        if (fb.State == TBlockState::bsDisputed || fb.Made == TBlockMade::bmVoted) {
          m.State = fb.State;
          m.Made = fb.Made;
          // The fault place of the copy must not outlive its bad state: ReadingViewJson writes a
          // fault for every mark whose FaultAt is not negative.
          if (m.State != TBlockState::bsBad) m.FaultAt = -1;
        } else {
          // Names the recording whose copy the file holds instead; MarkNote and MarkDetailLines go
          // by this value.
          m.TakenFrom = fb.Recording;
        }
      }
      own.push_back(m);
    }
    // The passes appended their marks one after another, so only now do they stand in order of
    // time.
    std::sort(own.begin(), own.end(), [](const TBlockMark& a, const TBlockMark& b) { return a.Start < b.Start; });
  }
  return marks;
}

// For a reading still under way: missing blocks after the last one heard may yet come and are not
// drawn as missing. With blocks 0 to 4 and 6 of ten heard, the mark of 5 stays while 7, 8 and 9
// go. The files must be those the marks were made from.
void DropStillToCome(std::vector<std::vector<TBlockMark>>& marks, const std::vector<TFoundFile>& files) {
  std::vector<std::size_t> lastHeard(files.size(), 0);
  for (std::size_t f = 0; f < files.size(); ++f)
    for (std::size_t b = 0; b < files[f].Blocks.size(); ++b)
      if (files[f].Blocks[b].State != TBlockState::bsMissing) lastHeard[f] = b;
  for (std::vector<TBlockMark>& own : marks)
    std::erase_if(own, [&](const TBlockMark& m) {
      // The checks for a file index come first, because lastHeard has one entry for each file and
      // is read without a check of its own.
      return m.State == TBlockState::bsMissing && m.File >= 0 &&
             static_cast<std::size_t>(m.File) < files.size() &&
             static_cast<std::size_t>(m.Block) > lastHeard[static_cast<std::size_t>(m.File)];
    });
}

std::string RecordingSoFarLine(std::size_t files, std::size_t blocks) {
  return "Aufnahme läuft: " + (files == 1 ? std::string("1 Datei") : std::to_string(files) + " Dateien") + ", " +
         (blocks == 1 ? std::string("1 Block") : std::to_string(blocks) + " Blöcke") + " gelesen.";
}

// The reader gives the blocks in the order of their starts; a list in another order is
// searched through.
const TReadBlock* CopyAt(const TRecording& rec, double start) {
  // Finds the first block that does not start before the time asked for, which is right only in a
  // sorted list. The result points into the recording and is valid only as long as its blocks are
  // not changed.
  const auto it = std::lower_bound(rec.Blocks.begin(), rec.Blocks.end(), start,
                                   [](const TReadBlock& b, double s) { return b.Start < s; });
  // Only an exactly equal start counts; the nearest block is not taken in its place. A start that
  // no block has runs through the whole list below and gives nullptr.
  if (it != rec.Blocks.end() && it->Start == start) return &*it;
  for (const TReadBlock& b : rec.Blocks)
    if (b.Start == start) return &b;
  return nullptr;
}

namespace {

// Header texts are Latin-1 and are turned into UTF-8 before they are made printable. The dot
// appears only with an extension, so a name without one does not end in a dot.
std::string FileTitle(const TFoundFile& f) {
  if (!f.HeaderGood) return "(Kopfblock fehlerhaft)";
  const std::string ext = PrintableText(Latin1ToUtf8(f.Header.Ext));
  return PrintableText(Latin1ToUtf8(f.Header.Name)) + (ext.empty() ? "" : "." + ext);
}

// The place, level, certainty and sums of one copy.
void CopyLines(std::vector<std::string>& lines, const TReadBlock& b) {
  lines.push_back(MinSecTenths(b.Start) + "–" + MinSecTenths(b.End) + ", Pegel " + GermanDecimal(b.Level, 2) +
                  ", Sicherheit " + GermanDecimal(b.Quality, 2));
  lines.push_back("Prüfsumme gelesen " + Hex2(b.SumRead) + ", berechnet " + Hex2(b.SumComputed));
}

// A found file's block, its place and sums those of copy (the copy taken where null;
// copyRecording: the recording that holds copy).
std::vector<std::string> DetailLines(const TFoundFile& f, int block, const std::vector<TRecording>& recordings,
                                     const TReadBlock* copy, int copyRecording) {
  // Gives an empty list for a block index outside the file. Otherwise the first line names file
  // and block, the next one gives the reason where there is one, and the sums and place of a copy
  // close it.
  std::vector<std::string> lines;
  if (block < 0 || static_cast<std::size_t>(block) >= f.Blocks.size()) return lines;
  const TFileBlock& b = f.Blocks[static_cast<std::size_t>(block)];
  std::string head = BlockLine(b, recordings);
  // BlockLine indents for the summary; a detail line must start with its text.
  head = head.substr(head.find_first_not_of(' '));
  // A missing block is told as its whole run, so a click on any of them names the same first and
  // last number. A block that is present lies in no run and keeps its own line.
  for (const TMissingRun& run : MissingRuns(f))
    if (run.First <= static_cast<std::size_t>(block) && static_cast<std::size_t>(block) <= run.Last)
      head = MissingRunText(f, run);
  lines.push_back(FileTitle(f) + ": " + head);
  // There is no copy whose level or sums could follow.
  if (b.State == TBlockState::bsMissing) return lines;
  if (b.State == TBlockState::bsBad)
    lines.push_back(std::string("Grund: ") + BlockFaultText(b.Read.Fault()) + ", ab " +
                    MinSecTenths(FaultPlace(b.Read)) + " in " + RecordingLabel(b.Read, recordings, b.Recording));
  else if (b.Made == TBlockMade::bmRepaired)
    lines.push_back("Die Prüfsumme stimmte nicht; genau eine Änderung der unsichersten Bytes machte sie richtig.");
  else if (b.Made == TBlockMade::bmVoted)
    lines.push_back("Keine Kopie war gut; der Block wurde Byte für Byte aus den Kopien aller Aufnahmen zusammengesetzt.");
  if (copy) lines.push_back("Diese Kopie in " + RecordingLabel(*copy, recordings, copyRecording) + ":");
  // The place and sums are those of the copy looked at when one is given, while the lines above
  // speak of the file's block.
  CopyLines(lines, copy ? *copy : b.Read);
  return lines;
}

}  // namespace

std::vector<std::string> BlockDetailLines(const TFoundFile& file, int block, const std::vector<TRecording>& recordings) {
  return DetailLines(file, block, recordings, nullptr, -1);
}

// Gives words only for a copy passed over in favour of another; an empty string means that there
// is nothing to note, and ReadingViewJson then leaves the key out.
std::string MarkNote(const TBlockMark& m, const TFoundFile* file, const std::vector<TRecording>& recordings) {
  if (m.TakenFrom < 0 || !file || m.Block < 0 || static_cast<std::size_t>(m.Block) >= file->Blocks.size()) return "";
  const TFileBlock& fb = file->Blocks[static_cast<std::size_t>(m.Block)];
  // The label takes its channel from the block and its path from the index. StripMarks set
  // TakenFrom to the recording of this very block, so the two agree.
  const std::string from = RecordingLabel(fb.Read, recordings, m.TakenFrom);
  // A good copy was merely not needed, a bad one was replaced; the two openings keep these cases
  // apart.
  return (m.State == TBlockState::bsGood ? "nicht verwendet, die Datei nahm die Kopie aus "
                                          : "ersetzt durch die Kopie aus ") + from;
}

// Splits by TakenFrom: below zero and in a file, the mark stands for the file's block and
// DetailLines tells it; otherwise it is a copy of this recording that is told by itself, with or
// without a file.
std::vector<std::string> MarkDetailLines(const TBlockMark& m, int recording, const TFoundFile* file,
                                         const std::vector<TRecording>& recordings) {
  if (recording < 0 || static_cast<std::size_t>(recording) >= recordings.size()) return {};
  // Null for a mark without a block read at that start, as is usual for missing blocks, whose
  // start is an estimate.
  const TReadBlock* own = CopyAt(recordings[static_cast<std::size_t>(recording)], m.Start);
  const bool inFile = file && m.Block >= 0 && static_cast<std::size_t>(m.Block) < file->Blocks.size();
  if (inFile && m.TakenFrom < 0) {
    // The file's block: the copy taken, a missing block, or a voted or disputed block
    // seen on the strip of another copy (then that copy's place and sums).
    const TFileBlock& fb = file->Blocks[static_cast<std::size_t>(m.Block)];
    // True when this strip shows a copy other than the one the file's block carries. It may even
    // lie in the same recording at another time, so the recording alone does not decide.
    const bool other = own && fb.State != TBlockState::bsMissing && (fb.Recording != recording || fb.Read.Start != m.Start);
    std::vector<std::string> lines = DetailLines(*file, m.Block, recordings, other ? own : nullptr, recording);
    if (m.State == TBlockState::bsMissing)
      lines.push_back("gehört zwischen " + MinSecTenths(m.Start) + " und " + MinSecTenths(m.End));
    return lines;
  }
  std::vector<std::string> lines;
  // Without a file's block and without a copy of its own there is nothing to describe.
  if (!own) return lines;
  const std::string where = RecordingLabel(*own, recordings, recording);
  const std::string verdict = own->Good() ? "gut" : std::string("fehlerhaft (") + BlockFaultText(own->Fault()) + ")";
  if (inFile)
    lines.push_back(FileTitle(*file) + ": Block " + Hex2(m.Number) + ", die Kopie in " + where + " " + verdict + ", " +
                    MarkNote(m, file, recordings) + ".");
  else
    lines.push_back("Block " + Hex2(m.Number) + " in " + where + ": " + verdict +
                    ", gehört zu keiner gefundenen Datei.");
  if (!own->Good())
    lines.push_back(std::string("Grund: ") + BlockFaultText(own->Fault()) + ", ab " + MinSecTenths(FaultPlace(*own)));
  CopyLines(lines, *own);
  return lines;
}

// Chooses the first step in TickSteps whose marks lie at least minGap apart at this width, then
// sets a tick at each whole multiple of it inside the stretch shown. The order of TickSteps thus
// decides.
std::vector<TTimeTick> TimeTicks(double start, double seconds, double width, double minGap) {
  std::vector<TTimeTick> ticks;
  // Written as negations so that NaN is refused too, as any comparison with it is false.
  if (!(seconds > 0) || !(width > 0) || !std::isfinite(start)) return ticks;
  // Stays in use when no step is wide enough; the ticks then lie closer than minGap.
  double step = TickSteps.back();
  for (double s : TickSteps)
    if (s / seconds * width >= minGap - 1e-6) {
      step = s;
      break;
    }
  // The decimals follow the step: none from one second on, one from a tenth on, two below, so
  // neighbouring ticks get different labels.
  const int places = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  // The number of the first multiple at or after the start, never before zero. A start of 12.3 s
  // with a step of 5 gives 2.46, so k = 3 and the first tick is at 15 s. The tiny subtraction
  // keeps a tick that falls on the start itself.
  const auto first = static_cast<std::int64_t>(std::ceil(std::max(start, 0.0) / step - 1e-9));
  for (std::int64_t k = first;; ++k) {
    // Multiplying afresh keeps rounding errors from adding up, as they would if the step were
    // added each time.
    const double at = static_cast<double>(k) * step;
    // The limit on the count also ends the loop where the stretch is very long or infinite.
    if (at > start + seconds + 1e-9 || ticks.size() > 1000) break;
    // Whole hundredths, so that 0.1 * 3 is labelled 0:00.3.
    const auto hundredths = static_cast<std::int64_t>(std::llround(at * 100));
    // The whole seconds go to MinSec and the rest is added by hand: 1250 hundredths give 12
    // seconds and 50 % 100 / 10 = 5, so ".5". With two places 5 hundredths need the extra zero,
    // ".05".
    std::string label = MinSec(hundredths / 100);
    if (places == 1) label += "." + std::to_string(hundredths % 100 / 10);
    if (places == 2) label += (hundredths % 100 < 10 ? ".0" : ".") + std::to_string(hundredths % 100);
    ticks.push_back({at, std::move(label)});
  }
  return ticks;
}

// Stretches one span for each file from its earliest to its latest mark on this strip, missing
// blocks included. Marks that belong to no file are left out.
std::vector<TFileSpan> FileSpans(const std::vector<TBlockMark>& marks, const std::vector<TFoundFile>& files) {
  std::vector<TFileSpan> spans;
  // Holds indexes, not pointers, because spans may move its elements when it grows.
  std::map<int, std::size_t> at;  // file → index into spans
  for (const TBlockMark& m : marks) {
    if (m.File < 0 || static_cast<std::size_t>(m.File) >= files.size()) continue;
    // spans.size() is the index the new span is about to get; for a file met before, try_emplace
    // changes nothing and returns the old index.
    const auto [it, fresh] = at.try_emplace(m.File, spans.size());
    if (fresh) {
      spans.push_back({m.File, m.Start, m.End, FileTitle(files[static_cast<std::size_t>(m.File)])});
    } else {
      TFileSpan& s = spans[it->second];
      s.Start = std::min(s.Start, m.Start);
      s.End = std::max(s.End, m.End);
    }
  }
  // Must stay after the loop, as sorting makes the indexes in the map useless.
  std::sort(spans.begin(), spans.end(), [](const TFileSpan& a, const TFileSpan& b) { return a.Start < b.Start; });
  return spans;
}

std::string RecordingCaption(const std::vector<TRecording>& recordings, int recording) {
  if (recording < 0 || static_cast<std::size_t>(recording) >= recordings.size()) return "?";
  const TRecording& rec = recordings[static_cast<std::size_t>(recording)];
  // RecordingLabel wants a block but reads only its channel, so an otherwise empty one is enough.
  TReadBlock any;
  any.Channel = rec.Channel;
  const double seconds = rec.SampleRate > 0 ? static_cast<double>(rec.Samples) / rec.SampleRate : 0;
  return RecordingLabel(any, recordings, recording) + " – " + MinSecTenths(seconds) + ", " +
         std::to_string(static_cast<long long>(std::lround(rec.SampleRate))) + " Hz";
}

TFileRow FileRow(const TWrittenFile& w) {
  const TFoundFile& f = w.File;
  TFileRow row;
  row.Name = f.HeaderGood ? PrintableText(Latin1ToUtf8(f.Header.Name)) : "(Kopfblock fehlerhaft)";
  row.Ext = f.HeaderGood ? PrintableText(Latin1ToUtf8(f.Header.Ext)) : "";
  row.Kind = FileKindText(f);
  row.Timing = ReadTimingName(f.Timing);
  row.Blocks = std::to_string(f.GoodBlocks()) + " von " + std::to_string(f.Blocks.size());
  row.State = FileStateText(f);
  // One column serves both: the path of a written file, else its error, which is empty for a file
  // not saved yet.
  row.SavedAs = w.Path.empty() ? w.Error : PrintableText(w.Path);
  row.Ok = f.Ok();
  return row;
}

// Makes a row for each block, and a single one for a run of missing blocks. It relies on
// MissingRuns giving the runs in file order, as it steps through them once.
std::vector<TBlockRow> BlockRows(const TFoundFile& found, const std::vector<TRecording>& recordings) {
  std::vector<TBlockRow> rows;
  const std::vector<TMissingRun> runs = MissingRuns(found);
  auto run = runs.begin();
  // Joins several reasons with "; ", so none overwrites the one before.
  const auto add = [](std::string& to, const std::string& text) { to = to.empty() ? text : to + "; " + text; };
  for (std::size_t i = 0; i < found.Blocks.size(); ++i) {
    const TFileBlock& b = found.Blocks[i];
    TBlockRow row;
    row.First = i;
    // A run of missing blocks is one row, as in the summary.
    if (b.State == TBlockState::bsMissing && run != runs.end() && run->First == i) i = (run++)->Last;
    // In a run, i has just been moved to its last block, and the loop goes on after it. Blocks 3
    // to 5 missing give First 3 and Last 5, and the next row starts at 6.
    row.Last = i;
    row.Number = i > row.First ? Hex2(b.Number()) + "–" + Hex2(found.Blocks[i].Number()) : Hex2(b.Number());
    // Only a run of two or more gets this text; for one missing block the number and state already
    // say all.
    if (i > row.First) row.Reason = MissingRunText(found, {row.First, i});
    row.State = BlockStateText(b.State);
    row.StateKey = b.State;
    row.MadeKey = b.Made;
    // A missing block has no reading, so its place and recording show a dash and not the values of
    // an empty one.
    const bool present = b.State != TBlockState::bsMissing;
    row.Made = present ? BlockMadeText(b.Made) : "";
    row.Place = present ? MinSecTenths(b.Read.Start) : "–";
    row.Recording = present ? RecordingLabel(b.Read, recordings, b.Recording) : "–";
    if (b.State == TBlockState::bsBad)
      row.Reason = FaultPlaceText(b.Read);
    else if (b.State == TBlockState::bsDisputed)
      row.Reason = "gute Kopien weichen voneinander ab";
    // Added after the reason and not set, since a bad block can also have its number from its
    // place.
    if (b.Read.NumberFromPlace) add(row.Reason, NumberFromPlaceText(b.Read));
    // The first block of a later part says so.
    if (const std::size_t part = found.PartOf(row.First); part > 0 && found.PartStarts[part - 1] == row.First) {
      // PartLine begins with the indent of the summary, which is cut off here.
      std::string line = PartLine(found, part);
      add(row.Reason, line.substr(line.find_first_not_of(' ')));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

double Micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// Takes any list of TViewKey, because the tables of the legend differ in length and so in type.
nlohmann::ordered_json KeysJson(const auto& keys) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TViewKey& k : keys)
    list.push_back({{"key", k.Key}, {"text", k.Text}, {"colour", k.Colour}, {"letter", k.Letter}});
  return list;
}

// Must round as SampleAt in report/read_report.cpp does, or the page and the report would name
// different samples for the same time.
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
  // A missing block stops here: its estimated place is known, but it has no level, sums or fault.
  if (!read) return;
  j["levelText"] = GermanDecimal(read->Level, 2);
  j["qualityText"] = GermanDecimal(read->Quality, 2);
  j["sumsText"] = "Prüfsumme gelesen " + Hex2(read->SumRead) + ", berechnet " + Hex2(read->SumComputed);
  // The state of the mark decides, not the copy's own sum, so a bad copy under a good voted block
  // gets no fault here.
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
  // StripMarks and FileSpans take bare files, so they are copied out in the same order; a mark's
  // File is therefore an index into found and files alike.
  std::vector<TFoundFile> found;
  for (const TWrittenFile& w : files) found.push_back(w.File);
  nlohmann::ordered_json view;
  view["legend"] = {{"states", KeysJson(StateKeys)}, {"made", KeysJson(MadeKeys)}, {"waves", KeysJson(WaveKeys)}, {"doubtful", DoubtfulWaveText}};
  nlohmann::ordered_json strips = nlohmann::ordered_json::array();
  const std::vector<std::vector<TBlockMark>> marks = StripMarks(recordings, found);
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TBlockMark& m : marks[r]) {
      // MadeKeyOf gives null for a block simply read, so its key is written here, spelled as
      // MadeKey spells it in the report.
      nlohmann::ordered_json jm{{"start", Micro(m.Start)}, {"end", Micro(m.End)}, {"number", m.Number},
                                {"numberText", Hex2(m.Number)}, {"state", StateKeyOf(m.State).Key},
                                {"made", MadeKeyOf(m.Made) ? MadeKeyOf(m.Made)->Key : "read"},
                                {"file", m.File}, {"block", m.Block}};
      if (m.FaultAt >= 0) jm["faultAt"] = Micro(m.FaultAt);
      // The block behind the mark: the copy a file took, or the recording's own.
      const TReadBlock* read = nullptr;
      if (m.File >= 0 && m.State != TBlockState::bsMissing) {
        // The file's own block is used only when this recording at this very start supplied it, as
        // it may differ from the raw copy, for instance after a repair.
        const TFileBlock& fb = found[static_cast<std::size_t>(m.File)].Blocks[static_cast<std::size_t>(m.Block)];
        // Another recording's copy was taken: this strip shows its own.
        if (fb.Recording == static_cast<int>(r) && fb.Read.Start == m.Start) read = &fb.Read;
      }
      // Every other mark of a block read falls back to the copy this recording itself holds at
      // that start.
      if (!read && m.State != TBlockState::bsMissing) read = CopyAt(recordings[r], m.Start);
      PutDetail(jm, m, read, recordings[r]);
      jm["detail"] = nlohmann::ordered_json::array();
      const TFoundFile* file = m.File >= 0 ? &found[static_cast<std::size_t>(m.File)] : nullptr;
      for (const std::string& line : MarkDetailLines(m, static_cast<int>(r), file, recordings))
        jm["detail"].push_back(ValidUtf8(line));
      // The key is there only when a copy was passed over, so a reader must test for it.
      if (const std::string note = MarkNote(m, file, recordings); !note.empty()) jm["note"] = ValidUtf8(note);
      list.push_back(std::move(jm));
    }
    const TRecording& rec = recordings[r];
    strips.push_back({{"recordingIndex", r}, {"channel", rec.Channel},
                      {"caption", ValidUtf8(RecordingCaption(recordings, static_cast<int>(r)))},
                      {"secondsText", MinSecTenths(rec.SampleRate > 0 ? static_cast<double>(rec.Samples) / rec.SampleRate : 0.0)},
                      {"files", [&] {
                         nlohmann::ordered_json spans = nlohmann::ordered_json::array();
                         for (const TFileSpan& s : FileSpans(marks[r], found))
                           spans.push_back({{"file", s.File}, {"start", Micro(s.Start)}, {"end", Micro(s.End)},
                                            {"name", ValidUtf8(s.Name)}});
                         return spans;
                       }()},
                      {"marks", std::move(list)}});
  }
  view["strips"] = std::move(strips);
  nlohmann::ordered_json fileViews = nlohmann::ordered_json::array();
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
    // Part 0 has no line of its own, so a file in one piece gets an empty list.
    for (std::size_t k = 1; k < w.File.Parts(); ++k) {
      const std::string line = PartLine(w.File, k);
      partLines.push_back(line.substr(line.find_first_not_of(' ')));
    }
    jf["partLines"] = std::move(partLines);
    // The runs of missing blocks in the words of the summary ("Blöcke 1A–CF fehlen (182)").
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const TMissingRun& run : MissingRuns(w.File)) missing.push_back(MissingRunText(w.File, run));
    jf["missingText"] = std::move(missing);
    fileViews.push_back(std::move(jf));
  }
  view["files"] = std::move(fileViews);
  std::size_t blocks = 0;
  // Counts every block read in every channel, so a block heard in two recordings counts twice,
  // whether or not a file took it.
  for (const TRecording& r : recordings) blocks += r.Blocks.size();
  view["soFarLine"] = RecordingSoFarLine(files.size(), blocks);
  return view;
}

}  // namespace bandlauf
