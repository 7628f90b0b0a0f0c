// SPDX-License-Identifier: MIT
// What a reading found, as one report value, and the two ways it is told: the German
// summary (per file where it went, what it is and every block that is not good, with
// its place in the recording) and the JSON report.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "merge/tape_files.h"

namespace bandlauf {

// A found file and the path it was written to; a file that could not be written has
// no path and the German message of the failure.
struct TWrittenFile {
  TFoundFile File;
  std::string Path;
  std::string Error = {};
  // The path made absolute by whoever wrote the file (the core knows no file system);
  // the JSON report gives it where it is set, else Path.
  std::string AbsolutePath = {};
};

// What a reading found and did: every channel of every recording read, the files found
// in them (written or not), and how many things failed on the way (recordings that
// could not be read or not to their end, files that could not be written).
struct TReadReport {
  std::vector<TRecording> Recordings;
  std::vector<TWrittenFile> Files;
  int Failures = 0;
  // The reading was cancelled: it holds what was read before.
  bool Stopped = false;
};

// The German words for why a block is bad ("Prüfsumme falsch", "Welle unsicher",
// "Signal abgeschnitten"), how a block was made ("gelesen", "repariert", "aus Kopien
// zusammengesetzt") and how it stands ("gut", "fehlerhaft", "strittig", "fehlt"), for
// every view of a reading.
const char* BlockFaultText(TBlockFault fault);
const char* BlockMadeText(TBlockMade made);
const char* BlockStateText(TBlockState state);

// Where a block that is not good went wrong (seconds from the start of its recording):
// for a wrong sum the start of its data (no wave was doubtful, any byte may be wrong),
// else the first doubt met. The place the report, the window and the page show.
double FaultPlace(const TReadBlock& block);

// "Prüfsumme falsch bei 0:06.4": why a block is not good and where, as every view
// shows it.
std::string FaultPlaceText(const TReadBlock& block);

// How a file stands, in the words of the summary: "in Ordnung", "vollständig, aber
// nicht fehlerfrei" or "unvollständig".
const char* FileStateText(const TFoundFile& file);

// The keys of the JSON report for the same ("sum", "wave", "cut", "none"; "read",
// "repaired", "voted"; the states' StateKey in merge/tape_files.h), for every front end
// that reads the report.
const char* FaultKey(TBlockFault fault);
const char* MadeKey(TBlockMade made);

// Where a block came from, for the summary: "a.wav" or "a.wav, rechter Kanal".
std::string RecordingLabel(const TReadBlock& block, const std::vector<TRecording>& recordings, int recording);

// "Nummer aus der Lage (gelesen 02)": a block whose place gave its number.
std::string NumberFromPlaceText(const TReadBlock& block);

// The summary's line for a block that is not simply good and read (or whose number its
// place gave, ", Nummer aus der Lage (gelesen 02)" after it): "  Block 05
// fehlerhaft (Welle unsicher) bei 0:12.3 in a.wav" (missing: "  Block 05 fehlt").
std::string BlockLine(const TFileBlock& b, const std::vector<TRecording>& recordings);

// Blocks missing one after another in a file, as every view lists them: the index in
// the file of the first and of the last.
struct TMissingRun {
  std::size_t First = 0, Last = 0;
};
std::vector<TMissingRun> MissingRuns(const TFoundFile& file);

// A run of missing blocks in words: "Block 05 fehlt", "Blöcke 1A–CF fehlen (182)".
std::string MissingRunText(const TFoundFile& file, const TMissingRun& run);

// The summary's lines for a file's blocks that are not simply good and read (or took
// their number from their place), each ending with a line break: a BlockLine per
// block, one line per run of missing blocks
// (MissingRunText).
std::string BlockLines(const TFoundFile& file, const std::vector<TRecording>& recordings);

// Where a block no recording holds is drawn on a recording's strip: between the blocks
// before and after it, in the recording the block before came from (the one after, for
// blocks missing at the start of a file). Where both neighbours come from one recording
// with time between them, that time is shared evenly among the blocks missing there;
// else each missing block gets the neighbour's length, after it (before it at the start).
struct TMissingPlace {
  std::size_t Block = 0;  // its index in the file
  int Recording = 0;
  double Start = 0, End = 0;  // seconds from the start of the recording
};
std::vector<TMissingPlace> MissingPlaces(const TFoundFile& file);

// What kind of file it is, as the lists show it: "MC", "BASIC" ("?" when not known), and
// for a file of several parts ", 2 Teile".
std::string FileKindText(const TFoundFile& file);

// The summary's line for a later part of a file (part 1 or more): "  Teil 2 ohne eigenen
// Kopfblock: Block 01 bis FF (39 Blöcke)".
std::string PartLine(const TFoundFile& file, std::size_t part);

// The closing line of the summary: "Keine Datei gefunden.", or "N Dateien gefunden, K
// in Ordnung." with ", M nicht geschrieben" before the full stop when files could not be
// written (K counts the files that are ok and not refused: written, or not saved yet).
std::string FoundLine(const std::vector<TWrittenFile>& files);

// The summary for stderr: one paragraph per file (a file not written begins with
// "nicht geschrieben: " and its message), then the closing line (FoundLine). Texts from
// a header or a file name are shown with PrintableText.
std::string ReadSummary(const std::vector<TWrittenFile>& files, const std::vector<TRecording>& recordings);

// What a recording's fault lost and from where, then why, in the same words for every
// format: "Aufnahme a.wav: ab 0:09.0 bis zum Ende bei 2:14.1 nicht lesbar. Die Daten
// enden vor der Länge, die die Datei angibt.", "Aufnahme a.flac: 0,4 s an 3 Stellen ab
// 0:09.0 nicht lesbar, als Stille gelesen. Die FLAC-Daten sind beschädigt (…)."
std::string RecordingFaultText(const std::string& path, const TRecordingFault& fault);

// One warning for each recording with a Fault, in their order (RecordingFaultText).
std::vector<std::string> RecordingWarnings(const std::vector<TRecording>& recordings);

// The JSON report: {"files": [{"path", "name", "ext", "kind", "timing", "complete",
// "ok", "missing", "parts": [{"firstBlock" (its index in the file, missing blocks
// counted), "blocks", "firstNumber", "header" (false for a later part)}], "blocks":
// [{"number", "index" (its place in the file, missing blocks counted), "part" (index
// into "parts"), "recording", "start", "ok", "disputed",
// "sumRead", "sumComputed", "recordingIndex", "channel", "end", "firstSample",
// "lastSample", "state" (good, bad, disputed), "made" (read, repaired, voted),
// "numberFromPlace" (its place gave its number; then "numberRead" too), "quality"
// (0..1), "level", for a voted block "disputedBytes", for a bad block "fault" (sum, wave,
// cut), "faultAt" (seconds) and "faultSample"}], "copies": [{"recordingIndex", "level",
// "speed"}]}], "recordings": [{"index", "path", "channel", "sampleRate", "samples",
// "seconds", "cutAtEnd", "blocksRead", where there are any "printThrough": [{"number",
// "start", "level"}] (blocks that are only the print-through of a louder one, in no
// file), with overview "overview": {"sliceSeconds",
// "samplesPerSlice", "min": [...], "max": [...]}}], "warnings": [...]}. Missing blocks
// are listed in "missing" only; "warnings" (recordings that could not be read to their
// end, German texts) is there only when there are any. A file that could not be written has
// "path": null and "error" (the German message) after it. Every text is valid UTF-8: a
// byte of a path that is not is given as U+FFFD, and the exact bytes follow as
// "pathBytes" / "recordingBytes" (an array of numbers).
nlohmann::ordered_json ReadJson(const TReadReport& report, bool overview = false);

// A recording's "overview" as in ReadJson; without values, "slices" (the number of
// slices) in place of "min" and "max", for a caller that hands the values on apart.
nlohmann::ordered_json OverviewJson(const TRecording& recording, bool values);

// A JSON value as one line of text, always valid UTF-8.
std::string JsonText(const nlohmann::ordered_json& json);

// 0 when files were found, all of them ok and written, and nothing failed; 1 otherwise.
int ReadExitCode(const TReadReport& report);

}  // namespace bandlauf
