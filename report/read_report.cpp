// SPDX-License-Identifier: MIT
// The German summary of a reading and its JSON report.
#include "report/read_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// Whether a recording's path is shared by another channel of the same file.
bool Stereo(const std::vector<TRecording>& recordings, int recording) {
  // Compares the path with that of every other entry, as each channel is a recording of its own.
  // The index must lie inside the list; RecordingLabel checks that before it asks.
  for (std::size_t r = 0; r < recordings.size(); ++r)
    if (static_cast<int>(r) != recording && recordings[r].Path == recordings[static_cast<std::size_t>(recording)].Path)
      return true;
  return false;
}

// "1 Byte", "3 Bytes".
std::string BytesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " Byte" : " Bytes"); }

}  // namespace

// Puts the line together from left to right: number, verdict, a note when the place gave the
// number, then time and recording. The two leading spaces indent it in the summary; DetailLines
// cuts them off again.
std::string BlockLine(const TFileBlock& b, const std::vector<TRecording>& recordings) {
  std::string line = "  Block " + Hex2(b.Number());
  switch (b.State) {
    case TBlockState::bsMissing:
      // Returns at once, since the time and recording added at the end are told only for a block
      // that was read.
      return line + " fehlt";
    case TBlockState::bsDisputed:
      line += " strittig (gute Kopien weichen voneinander ab)";
      break;
    case TBlockState::bsBad:
      // The reason in the words every view uses (BlockFaultText); a wrong sum with both sums.
      line += b.Read.Fault() == TBlockFault::bfSum ? " fehlerhaft (Prüfsumme gelesen " + Hex2(b.Read.SumRead) +
                                                         ", berechnet " + Hex2(b.Read.SumComputed) + ")"
                                                   : std::string(" fehlerhaft (") + BlockFaultText(b.Read.Fault()) + ")";
      // Tells in how many bytes the copies disagree, and only when there are such bytes, so a bad
      // block with an empty list ends with its fault.
      if (!b.DisputedBytes.empty()) line += ", Kopien uneins in " + BytesText(b.DisputedBytes.size());
      break;
    case TBlockState::bsGood:
      line += std::string(" ") + BlockMadeText(b.Made);
      if (b.Made == TBlockMade::bmVoted && !b.DisputedBytes.empty())
        line += " (Kopien uneins in " + BytesText(b.DisputedBytes.size()) + ")";
      break;
  }
  if (b.Read.NumberFromPlace) line += ", " + NumberFromPlaceText(b.Read);
  return line + " bei " + MinSecTenths(b.Read.Start) + " in " + RecordingLabel(b.Read, recordings, b.Recording);
}

// Works on indexes in the file, not on block numbers. With the blocks at 3, 4 and 7 missing it
// returns {3, 3} widened to {3, 4}, then {7, 7}. The runs come in ascending order, which
// BlockLines and BlockRows need to step through them beside the blocks.
std::vector<TMissingRun> MissingRuns(const TFoundFile& file) {
  std::vector<TMissingRun> runs;
  const std::vector<TFileBlock>& b = file.Blocks;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i].State != TBlockState::bsMissing) continue;
    // A missing block directly after the last run lengthens that run; a gap of even one present
    // block starts a new one.
    if (!runs.empty() && runs.back().Last + 1 == i)
      runs.back().Last = i;
    else
      runs.push_back({i, i});
  }
  return runs;
}

// The run must come from this same file: at() throws for an index beyond its blocks.
std::string MissingRunText(const TFoundFile& file, const TMissingRun& run) {
  const std::string first = Hex2(file.Blocks.at(run.First).Number());
  if (run.First == run.Last) return "Block " + first + " fehlt";
  // The count comes from the indexes, both ends included: a run from index 26 to 207 gives 207 -
  // 26 + 1 = 182.
  return "Blöcke " + first + "–" + Hex2(file.Blocks.at(run.Last).Number()) + " fehlen (" +
         std::to_string(run.Last - run.First + 1) + ")";
}

// Walks the blocks and the runs of missing blocks side by side. The iterator stands at the next
// run not yet told, so each run is told once, in its place among the other lines.
std::string BlockLines(const TFoundFile& file, const std::vector<TRecording>& recordings) {
  std::string lines;
  const std::vector<TMissingRun> runs = MissingRuns(file);
  auto run = runs.begin();
  for (std::size_t i = 0; i < file.Blocks.size(); ++i) {
    const TFileBlock& b = file.Blocks[i];
    if (b.State == TBlockState::bsMissing) {
      // Only the first index of a run matches and writes the line; run++ hands over that run and
      // moves on, so the other missing blocks of the run write nothing.
      if (run != runs.end() && run->First == i) lines += "  " + MissingRunText(file, *run++) + '\n';
    } else if (b.State != TBlockState::bsGood || b.Made != TBlockMade::bmRead || b.Read.NumberFromPlace) {
      // A good block that was simply read and carried its own number gets no line. A repaired or
      // voted one does, although it is good.
      lines += BlockLine(b, recordings) + '\n';
    }
  }
  return lines;
}

// Kept apart from BlockLine because the rows and the mark details of the view use the same words.
std::string NumberFromPlaceText(const TReadBlock& block) {
  return "Nummer aus der Lage (gelesen " + Hex2(block.NumberRead) + ")";
}

// The switch has no default, so a compiler can warn when a new enumerator gets no text here. The
// return after it covers a value that is none of the enumerators.
const char* BlockFaultText(TBlockFault fault) {
  switch (fault) {
    case TBlockFault::bfNone: return "in Ordnung";
    case TBlockFault::bfSum: return "Prüfsumme falsch";
    case TBlockFault::bfWave: return "Welle unsicher";
    case TBlockFault::bfCut: return "Signal abgeschnitten";
  }
  return "";
}

const char* BlockMadeText(TBlockMade made) {
  switch (made) {
    case TBlockMade::bmRead: return "gelesen";
    case TBlockMade::bmRepaired: return "repariert";
    case TBlockMade::bmVoted: return "aus Kopien zusammengesetzt";
  }
  return "";
}

const char* BlockStateText(TBlockState state) {
  switch (state) {
    case TBlockState::bsGood: return "gut";
    case TBlockState::bsBad: return "fehlerhaft";
    case TBlockState::bsDisputed: return "strittig";
    case TBlockState::bsMissing: return "fehlt";
  }
  return "";
}

// These keys are part of the JSON report, unlike the German words above: programs compare them, so
// a changed spelling breaks its readers.
const char* FaultKey(TBlockFault fault) {
  switch (fault) {
    case TBlockFault::bfNone: return "none";
    case TBlockFault::bfSum: return "sum";
    case TBlockFault::bfWave: return "wave";
    case TBlockFault::bfCut: return "cut";
  }
  return "";
}


const char* MadeKey(TBlockMade made) {
  switch (made) {
    case TBlockMade::bmRead: return "read";
    case TBlockMade::bmRepaired: return "repaired";
    case TBlockMade::bmVoted: return "voted";
  }
  return "";
}

// Also answers for a block without a fault, with whatever FaultAt holds. The callers therefore
// check first that the block is bad.
double FaultPlace(const TReadBlock& block) {
  return block.Fault() == TBlockFault::bfSum ? block.DataStart : block.FaultAt;
}

std::string FaultPlaceText(const TReadBlock& block) {
  return std::string(BlockFaultText(block.Fault())) + " bei " + MinSecTenths(FaultPlace(block));
}

// Ok is asked first, so the middle text is left for a file that is complete but has blocks that
// are not in order.
const char* FileStateText(const TFoundFile& file) {
  return file.Ok() ? "in Ordnung" : file.Complete ? "vollständig, aber nicht fehlerfrei" : "unvollständig";
}

// The path comes from the recording and the channel from the block, so both must belong together.
// An index outside the list gives "?" instead of an access beyond its end.
std::string RecordingLabel(const TReadBlock& block, const std::vector<TRecording>& recordings, int recording) {
  if (recording < 0 || static_cast<std::size_t>(recording) >= recordings.size()) return "?";
  const std::string& path = recordings[static_cast<std::size_t>(recording)].Path;
  // The channel is named only when another recording has the same path; a file with one channel is
  // known by its path alone. Channels count from 0, so channel 2 is shown as "Kanal 3".
  if (!Stereo(recordings, recording)) return PrintableText(path);
  return PrintableText(path) + (block.Channel == 0   ? ", linker Kanal"
                 : block.Channel == 1 ? ", rechter Kanal"
                                      : ", Kanal " + std::to_string(block.Channel + 1));
}

// Takes each run of missing blocks [i, j) at once, finds the stretch of time it should fill and
// cuts that into equal pieces, one for each block.
std::vector<TMissingPlace> MissingPlaces(const TFoundFile& file) {
  // A neighbour's length per block is never taken as less than this (seconds).
  constexpr double ShortestPlace = 0.01;
  std::vector<TMissingPlace> places;
  const std::vector<TFileBlock>& b = file.Blocks;
  const auto missing = [&](std::size_t i) { return b[i].State == TBlockState::bsMissing; };
  for (std::size_t i = 0; i < b.size();) {
    if (!missing(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < b.size() && missing(j)) ++j;
    const TFileBlock* before = i > 0 ? &b[i - 1] : nullptr;
    const TFileBlock* after = j < b.size() ? &b[j] : nullptr;
    // No neighbour on either side means that every block of the file is missing. There is no
    // recording to draw them on, and j is already at the end, so the result stays empty.
    if (!before && !after) break;
    // The anchor gives the recording and, where no gap can be measured, the length. The block
    // before has precedence over the one after.
    const TFileBlock& anchor = before ? *before : *after;
    const double count = static_cast<double>(j - i);
    const double length = std::max(anchor.Read.End - anchor.Read.Start, ShortestPlace);
    double from = 0, to = 0;
    // The real gap counts only within one recording, as times of two recordings cannot be
    // compared, and only when it is longer than nothing. Three blocks missing between 10.0 and
    // 13.0 s get one second each.
    if (before && after && after->Recording == before->Recording && after->Read.Start > before->Read.End) {
      from = before->Read.End;
      to = after->Read.Start;
    } else if (before) {
      // Here the length of the block before is carried on: if it lasted 0.8 s and ended at 10.0 s,
      // two missing blocks lie at 10.0 to 10.8 and 10.8 to 11.6 s.
      from = before->Read.End;
      to = from + length * count;
    } else {
      to = after->Read.Start;
      // Counts back from the block after, but not to before the start of the recording. With that
      // block at 1.0 s, a length of 0.8 s and two missing, from would be -0.6; it becomes 0 and
      // each block gets 0.5 s.
      from = std::max(0.0, to - length * count);
    }
    const double step = (to - from) / count;
    for (std::size_t k = i; k < j; ++k) {
      // Each start is worked out from the beginning of the run, not from the block before it, so
      // rounding does not add up along a long run.
      const double start = from + step * static_cast<double>(k - i);
      places.push_back({k, anchor.Recording, start, start + step});
    }
    // Goes on with the first present block after the run. As block i was missing, j is greater
    // than i and the loop always advances.
    i = j;
  }
  return places;
}

// One paragraph for each file, in the order given: path or failure, name and kind, count of good
// blocks, later parts, then the blocks worth a line.
std::string ReadSummary(const std::vector<TWrittenFile>& files, const std::vector<TRecording>& recordings) {
  std::ostringstream out;
  for (const TWrittenFile& w : files) {
    const TFoundFile& f = w.File;
    if (w.Path.empty())
      out << "nicht geschrieben: " << PrintableText(w.Error) << '\n';
    else
      out << PrintableText(w.Path) << '\n';
    out << "  Name.Typ: " << (f.HeaderGood ? PrintableText(HeaderFileName(f.Header)) : "(Kopfblock fehlerhaft)")
        << " (" << (f.Header.Kind.empty() ? "?" : f.Header.Kind) << ", " << ReadTimingName(f.Timing) << ")\n";
    out << "  Blöcke gut: " << f.GoodBlocks() << " von " << f.Blocks.size()
        << ", " << FileStateText(f) << '\n';
    // Starts at 1, because PartLine speaks of a part without a header block of its own; part 0 is
    // covered by the lines above.
    for (std::size_t k = 1; k < f.Parts(); ++k) out << PartLine(f, k) << '\n';
    // No line break is added here: each line of BlockLines brings its own, and a file with nothing
    // to tell gives an empty string.
    out << BlockLines(f, recordings);
  }
  out << FoundLine(files) << '\n';
  return out.str();
}

namespace {

// The first block of a part and the block after its last.
std::pair<std::size_t, std::size_t> PartRange(const TFoundFile& f, std::size_t part) {
  // PartStarts holds only the starts of the later parts, so part k begins at entry k - 1. With 20
  // blocks and PartStarts {12}, part 0 is [0, 12) and part 1 is [12, 20). A part that does not
  // exist makes at() throw.
  const std::size_t from = part == 0 ? 0 : f.PartStarts.at(part - 1);
  const std::size_t to = part < f.PartStarts.size() ? f.PartStarts[part] : f.Blocks.size();
  return {from, to};
}

}  // namespace

std::string FileKindText(const TFoundFile& f) {
  std::string text = f.Header.Kind.empty() ? "?" : f.Header.Kind;
  if (f.Parts() > 1) text += ", " + std::to_string(f.Parts()) + " Teile";
  return text;
}

// The part counts from 0 here and from 1 in the text, so part 1 is "Teil 2". The part must hold at
// least one block, as its first is read without a check.
std::string PartLine(const TFoundFile& f, std::size_t part) {
  const auto [from, to] = PartRange(f, part);
  const std::size_t count = to - from;
  std::string line = "  Teil " + std::to_string(part + 1) + " ohne eigenen Kopfblock: Block " +
                     Hex2(f.Blocks[from].Number());
  if (count > 1) line += " bis " + Hex2(f.Blocks[to - 1].Number());
  return line + " (" + std::to_string(count) + (count == 1 ? " Block)" : " Blöcke)");
}

std::string FoundLine(const std::vector<TWrittenFile>& files) {
  if (files.empty()) return "Keine Datei gefunden.";
  // A file not written carries the message of its failure; one not saved yet has none.
  const auto refused = [](const TWrittenFile& w) { return w.Path.empty() && !w.Error.empty(); };
  // A file read without fault but refused on writing counts as not written, not as in order. Of
  // three files with two ok, one of these refused, the line says 3 found, 1 in Ordnung, 1 nicht
  // geschrieben.
  const auto ok = std::count_if(files.begin(), files.end(),
                                [&](const TWrittenFile& w) { return w.File.Ok() && !refused(w); });
  const auto notWritten = std::count_if(files.begin(), files.end(), refused);
  return std::to_string(files.size()) + (files.size() == 1 ? " Datei" : " Dateien") + " gefunden, " +
         std::to_string(ok) + " in Ordnung" +
         (notWritten > 0 ? ", " + std::to_string(notWritten) + " nicht geschrieben" : std::string()) + ".";
}

namespace {

// A short length in seconds with a decimal comma, at least a tenth: "0,4 s", "12,0 s".
std::string TenthsText(double seconds) {
  // Rounds to whole tenths first and splits them by integer division: 0.37 s becomes 4 tenths,
  // "0,4 s". A loss of 0.04 s would round to 0 and is raised to "0,1 s", so it is not told as
  // nothing.
  const long tenths = std::max(1L, std::lround(seconds * 10));
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
}

}  // namespace

// Chooses among three stories: places read as silence, everything lost from the first damage on,
// or data that is doubtful from some point. The first two may leave out or join the end of the
// recording; the reason always closes the text.
std::string RecordingFaultText(const std::string& path, const TRecordingFault& fault) {
  // A gap under a tenth between the first damage and the end is the same place.
  constexpr double SamePlace = 0.1;
  // The declared length is optional, so the end gets a time only where the fault knows one.
  const auto toTheEnd = [&](double from) {
    return "ab " + MinSecTenths(from) + " bis zum Ende" +
           (fault.Declared ? " bei " + MinSecTenths(*fault.Declared) : std::string()) + " nicht lesbar";
  };
  std::string lost;
  if (fault.SilentPlaces > 0) {
    // The length where the decoder skipped frames (it may put silence in a frame itself).
    lost = (fault.SilentSeconds > 0 ? TenthsText(fault.SilentSeconds) + " " : std::string()) +
           (fault.SilentPlaces == 1 ? "bei " : "an " + std::to_string(fault.SilentPlaces) + " Stellen ab ") +
           MinSecTenths(fault.At) + " nicht lesbar, als Stille gelesen";
    if (fault.LostFrom) lost += ", und " + toTheEnd(*fault.LostFrom);
  } else if (fault.LostFrom && *fault.LostFrom - fault.At < SamePlace) {
    // With damage at 9.00 s and the loss from 9.05 s the difference is under SamePlace, and only
    // one place is named. With the loss from 12.0 s the text below tells both.
    lost = toTheEnd(fault.At);
  } else {
    lost = "ab " + MinSecTenths(fault.At) + " vielleicht nicht richtig gelesen";
    if (fault.LostFrom) lost += ", " + toTheEnd(*fault.LostFrom);
  }
  return "Aufnahme " + path + ": " + lost + ". " + fault.Reason;
}

std::vector<std::string> RecordingWarnings(const std::vector<TRecording>& recordings) {
  std::vector<std::string> warnings;
  for (const TRecording& r : recordings)
    if (r.Fault) warnings.push_back(RecordingFaultText(r.Path, *r.Fault));
  return warnings;
}

namespace {

// A path as JSON: key holds it as text (a byte that is no UTF-8 as U+FFFD), and where
// that is not the exact name, key + "Bytes" holds every byte as a number.
void PutPath(nlohmann::ordered_json& j, const std::string& key, const std::string& path) {
  // A name with the single byte E4, which is no UTF-8 by itself, gets U+FFFD in the text and 228
  // in the number list. A name that is valid already gets no second key.
  const std::string text = ValidUtf8(path);
  j[key] = text;
  if (text != path) j[key + "Bytes"] = std::vector<std::uint8_t>(path.begin(), path.end());
}

}  // namespace

namespace {

// Whole microseconds, and levels to four places: no float dust in the report.
double Micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }
double Places4(double x) { return std::round(x * 1e4) / 1e4; }

// The sample of a recording at a time from its start (0 where its rate is not known).
std::int64_t SampleAt(const TRecording& r, double seconds) {
  // The small addition makes up for products that fall just short of a whole sample: 0.29 * 100 is
  // 28.999999999999996 in doubles and would be floored to 28 instead of 29.
  return static_cast<std::int64_t>(std::floor(seconds * r.SampleRate + 1e-6));
}

nlohmann::ordered_json RecordingJson(const TRecording& r, int index, bool overview) {
  nlohmann::ordered_json j;
  j["index"] = index;
  PutPath(j, "path", r.Path);
  j["channel"] = r.Channel;
  j["sampleRate"] = r.SampleRate;
  j["samples"] = r.Samples;
  // A rate of zero would divide by zero, so the length is then given as 0.
  j["seconds"] = r.SampleRate > 0 ? Micro(static_cast<double>(r.Samples) / r.SampleRate) : 0.0;
  j["cutAtEnd"] = r.CutAtEnd;
  j["blocksRead"] = r.Blocks.size();
  // Blocks that are only the print-through of a louder one: in no file, but not hidden.
  const std::vector<std::size_t> echoes = PrintThroughBlocks(r.Blocks);
  // The key is left out when there are no such blocks, so a reader of the report must not expect
  // it.
  if (!echoes.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i : echoes)
      list.push_back({{"number", r.Blocks[i].Number()}, {"start", Micro(r.Blocks[i].Start)},
                      {"level", Places4(r.Blocks[i].Level)}});
    j["printThrough"] = std::move(list);
  }
  if (overview) j["overview"] = OverviewJson(r, true);
  return j;
}

}  // namespace

nlohmann::ordered_json OverviewJson(const TRecording& r, bool values) {
  nlohmann::ordered_json o;
  // Given unrounded, unlike the times: multiplied by the index of a slice, a rounding error here
  // would grow along the recording.
  o["sliceSeconds"] = r.SampleRate > 0 ? static_cast<double>(r.Overview.SamplesPerSlice) / r.SampleRate : 0.0;
  o["samplesPerSlice"] = r.Overview.SamplesPerSlice;
  if (!values) {
    o["slices"] = r.Overview.Min.size();
    return o;
  }
  nlohmann::ordered_json lo = nlohmann::ordered_json::array(), hi = nlohmann::ordered_json::array();
  // The two lists run in step: entry n of "min" and entry n of "max" belong to the same slice.
  for (float x : r.Overview.Min) lo.push_back(Places4(x));
  for (float x : r.Overview.Max) hi.push_back(Places4(x));
  o["min"] = std::move(lo);
  o["max"] = std::move(hi);
  return o;
}

// ordered_json keeps keys in the order they are set, so the order of the assignments below is the
// order in the text.
nlohmann::ordered_json ReadJson(const TReadReport& run, bool overview) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const TWrittenFile& w : run.Files) {
    const TFoundFile& f = w.File;
    nlohmann::ordered_json j;
    if (w.Path.empty()) {
      j["path"] = nullptr;
      j["error"] = ValidUtf8(w.Error);
    } else {
      // The absolute path is preferred where it was set; the summary on the other hand shows Path.
      PutPath(j, "path", w.AbsolutePath.empty() ? w.Path : w.AbsolutePath);
    }
    j["name"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Name) : "";
    j["ext"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Ext) : "";
    j["kind"] = f.Header.Kind;
    j["timing"] = ReadTimingName(f.Timing);
    j["complete"] = f.Complete;
    j["ok"] = f.Ok();
    j["missing"] = f.MissingNumbers();
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < f.Parts(); ++k) {
      const auto [from, to] = PartRange(f, k);
      parts.push_back({{"firstBlock", from}, {"blocks", to - from}, {"firstNumber", f.Blocks[from].Number()},
                       {"header", k == 0}});
    }
    j["parts"] = std::move(parts);
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < f.Blocks.size(); ++i) {
      const TFileBlock& b = f.Blocks[i];
      // Skipped here but counted by i, so "index" stays the place in the file and fits
      // "firstBlock" of the parts. The numbers of these blocks stand in "missing".
      if (b.State == TBlockState::bsMissing) continue;
      nlohmann::ordered_json jb;
      jb["number"] = b.Number();
      jb["index"] = i;
      jb["part"] = f.PartOf(i);
      // Every block that is not missing must name a recording of this report; at() throws
      // otherwise.
      PutPath(jb, "recording", run.Recordings.at(static_cast<std::size_t>(b.Recording)).Path);
      jb["start"] = std::round(b.Read.Start * 1e6) / 1e6;  // whole microseconds: no float dust in the report
      jb["ok"] = b.State == TBlockState::bsGood;
      jb["disputed"] = b.State == TBlockState::bsDisputed;
      jb["sumRead"] = b.Read.SumRead;
      jb["sumComputed"] = b.Read.SumComputed;
      const TRecording& from = run.Recordings.at(static_cast<std::size_t>(b.Recording));
      jb["recordingIndex"] = b.Recording;
      jb["channel"] = b.Read.Channel;
      jb["end"] = Micro(b.Read.End);
      // Samples are taken from the unrounded times, not from the microseconds written above.
      jb["firstSample"] = SampleAt(from, b.Read.Start);
      jb["lastSample"] = SampleAt(from, b.Read.End);
      jb["state"] = StateKey(b.State);
      jb["made"] = MadeKey(b.Made);
      jb["numberFromPlace"] = b.Read.NumberFromPlace;
      if (b.Read.NumberFromPlace) jb["numberRead"] = b.Read.NumberRead;
      jb["quality"] = Places4(b.Read.Quality);
      jb["level"] = Places4(b.Read.Level);
      // A voted block has this list even when it is empty; another block has it only when copies
      // disagreed.
      if (b.Made == TBlockMade::bmVoted || !b.DisputedBytes.empty()) jb["disputedBytes"] = b.DisputedBytes;
      if (b.State == TBlockState::bsBad) {
        jb["fault"] = FaultKey(b.Read.Fault());
        const double at = FaultPlace(b.Read);
        jb["faultAt"] = Micro(at);
        jb["faultSample"] = SampleAt(from, at);
      }
      blocks.push_back(std::move(jb));
    }
    j["blocks"] = std::move(blocks);
    nlohmann::ordered_json copies = nlohmann::ordered_json::array();
    for (const TFileCopy& c : f.Copies)
      copies.push_back({{"recordingIndex", c.Recording}, {"level", Places4(c.Level)}, {"speed", Places4(c.Speed)}});
    j["copies"] = std::move(copies);
    files.push_back(std::move(j));
  }
  nlohmann::ordered_json report;
  report["files"] = std::move(files);
  nlohmann::ordered_json recordings = nlohmann::ordered_json::array();
  for (std::size_t r = 0; r < run.Recordings.size(); ++r)
    recordings.push_back(RecordingJson(run.Recordings[r], static_cast<int>(r), overview));
  report["recordings"] = std::move(recordings);
  // Recordings that could not be read to their end, as on stderr.
  const std::vector<std::string> warnings = RecordingWarnings(run.Recordings);
  if (!warnings.empty()) report["warnings"] = warnings;
  return report;
}

// The indent of -1 keeps all on one line, and false leaves letters beyond ASCII as they are.
// Without the replace handler dump would throw on invalid UTF-8.
std::string JsonText(const nlohmann::ordered_json& json) {
  // Every text is valid UTF-8 already; replace only guards against one that slipped through.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

// Failures count even when every file found is in order, for instance when another recording could
// not be read. A file with an empty path fails too, whether it was refused or not saved yet.
int ReadExitCode(const TReadReport& run) {
  if (run.Files.empty() || run.Failures > 0) return 1;
  for (const TWrittenFile& w : run.Files)
    if (!w.File.Ok() || w.Path.empty()) return 1;
  return 0;
}

}  // namespace bandlauf
