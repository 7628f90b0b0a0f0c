// SPDX-License-Identifier: MIT
// What every view of a reading shows, worked out once: the colours and letters of the
// legend, each recording's strip with a mark for every block, its caption, and the rows
// of the list of files and of a file's blocks with their German texts. The reading
// window and the page draw from it; the summary uses the same texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/read_report.h"

namespace bandlauf {

// One entry of the legend: its key in the JSON report, its German text, its colour
// ("#rrggbb") and, for how a block was made, the letter its mark carries.
struct TViewKey {
  const char* Key;
  const char* Text;
  const char* Colour;
  const char* Letter;
};

// The verdicts, in the order of TBlockState.
inline constexpr std::array<TViewKey, 4> StateKeys = {{
    {"good", "gut", "#3caa4b", ""},
    {"bad", "fehlerhaft", "#d7322d", ""},
    {"disputed", "strittig", "#f09614", ""},
    {"missing", "fehlt", "#8c8c8c", ""},
}};
// How a block was made where it was not simply read, in the order of TBlockMade after
// bmRead: a frame in the colour, the letter on the mark.
inline constexpr std::array<TViewKey, 2> MadeKeys = {{
    {"repaired", "repariert", "#1e5adc", "r"},
    {"voted", "aus Kopien zusammengesetzt", "#8c32be", "k"},
}};

const TViewKey& StateKeyOf(TBlockState state);
// Null for a block read as it is.
const TViewKey* MadeKeyOf(TBlockMade made);

// One block as a recording's strip marks it.
struct TBlockMark {
  double Start = 0, End = 0;  // seconds in the recording
  std::uint8_t Number = 0;
  TBlockState State = TBlockState::bsGood;
  TBlockMade Made = TBlockMade::bmRead;
  // Where a bad block went wrong first (seconds), or -1.
  double FaultAt = -1;
  // Index into the found files and their blocks; -1 where the block is no part of a
  // found file (it is only print-through, or no file holds it).
  int File = -1, Block = -1;
  // A copy the file did not take, in its own verdict: the recording whose copy it took
  // (-1 for the copy taken, a missing block, or one no file holds).
  int TakenFrom = -1;
};

// A recording's own copy of the block that begins at start (a mark's Start), or null.
const TReadBlock* CopyAt(const TRecording& recording, double start);

// The marks of every recording's strip, in its order of time: the copies the files took
// with their verdict in the file, the blocks no recording holds where they should have
// been (between their neighbours), and the copies not taken: where the file's block is
// disputed or voted (every copy had its say) in the file's verdict, else in their own
// with the recording the file took its copy from.
std::vector<std::vector<TBlockMark>> StripMarks(const std::vector<TRecording>& recordings,
                                                const std::vector<TFoundFile>& files);

// While a tape still runs, the blocks after a file's last heard block are still to come,
// not missing: their marks go.
void DropStillToCome(std::vector<std::vector<TBlockMark>>& marks, const std::vector<TFoundFile>& files);

// The status while a recording runs, with no verdict yet: "Aufnahme läuft: 1 Datei, 2
// Blöcke gelesen."
std::string RecordingSoFarLine(std::size_t files, std::size_t blocks);

// What the detail of a block tells, line by line: which block of which file it is with
// its verdict, why it is bad and from where, how it was made, and the place, level,
// certainty and sums of the copy shown. For a mark on a copy the file did not take,
// first what became of this copy ("… ersetzt durch die Kopie aus b.wav."). recording:
// the strip the mark is on; file: the found file the mark's block belongs to (Mark.File),
// null where it belongs to none.
std::vector<std::string> BlockDetailLines(const TFoundFile& file, int block, const std::vector<TRecording>& recordings);
std::vector<std::string> MarkDetailLines(const TBlockMark& mark, int recording, const TFoundFile* file,
                                         const std::vector<TRecording>& recordings);
// The short note a mark on a copy not taken carries in a list ("ersetzt durch die Kopie
// aus b.wav"); empty for every other mark.
std::string MarkNote(const TBlockMark& mark, const TFoundFile* file, const std::vector<TRecording>& recordings);

// The steps of a strip's time axis, in seconds: the finest that keeps its labels apart.
inline constexpr std::array<double, 19> TickSteps = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,   2,    5,   10,
                                                     15,   30,   60,   120, 300, 600, 1200, 1800, 3600};
// One mark of the time axis: its place (seconds) and label ("1:05", "1:05.2", "1:05.25"
// as fine as its step).
struct TTimeTick {
  double At = 0;
  std::string Label;
};
// The marks of the axis under a strip that shows seconds from start on width pixels,
// at least minGap pixels apart.
std::vector<TTimeTick> TimeTicks(double start, double seconds, double width, double minGap = 64);

// Where a file lies on a strip: from its first mark's start to its last mark's end,
// with its name ("SPIEL.COM"). A file with no mark on the strip has no span there.
struct TFileSpan {
  int File = 0;
  double Start = 0, End = 0;
  std::string Name;
};
std::vector<TFileSpan> FileSpans(const std::vector<TBlockMark>& marks, const std::vector<TFoundFile>& files);

// A strip's caption: "a.wav – 0:18.0, 22050 Hz" ("a.wav, rechter Kanal – …").
std::string RecordingCaption(const std::vector<TRecording>& recordings, int recording);

// A row of the list of files.
struct TFileRow {
  std::string Name;    // "(Kopfblock fehlerhaft)" where the header is not good
  std::string Ext;
  std::string Kind;    // FileKindText
  std::string Timing;
  std::string Blocks;  // "7 von 9"
  std::string State;   // FileStateText
  std::string SavedAs;  // the path, the reason it was not written, or empty
  bool Ok = false;
};
TFileRow FileRow(const TWrittenFile& file);

// A row of the list of a file's blocks: one block, or a run of missing blocks.
struct TBlockRow {
  std::size_t First = 0, Last = 0;  // the blocks of the file it stands for
  std::string Number;    // "05", "1A–CF" for a run
  std::string State;     // "gut", "fehlerhaft", ...
  std::string Made;      // "gelesen", ... (empty for missing blocks)
  std::string Place;     // "0:12.3", "–" for missing blocks
  std::string Recording;  // "a.wav, rechter Kanal", "–" for missing blocks
  std::string Reason;    // why it is not good, its number from its place, a later part begins
  TBlockState StateKey = TBlockState::bsGood;
  TBlockMade MadeKey = TBlockMade::bmRead;
};
std::vector<TBlockRow> BlockRows(const TFoundFile& file, const std::vector<TRecording>& recordings);

// The view as JSON for the page: {"legend": {"states": [...], "made": [...]}, "strips":
// [{"recordingIndex", "channel", "caption", "secondsText", "marks": [{"start", "end",
// "number", "numberText", "state", "made", "file", "block", "faultAt" (where bad), and
// what its detail tells: "startText", "endText", "firstSample", "lastSample", for a block
// read "levelText", "qualityText", "sumsText", for a bad one "fault", "faultPlace",
// "faultSample", and "numberFromPlaceText"}]}], "files": [{"row": {...}, "blocks": [...
// rows ...], "partLines": [...], "missingText": [...]}]}; texts as the window shows them.
nlohmann::ordered_json ReadingViewJson(const std::vector<TRecording>& recordings,
                                       const std::vector<TWrittenFile>& files);

}  // namespace bandlauf
