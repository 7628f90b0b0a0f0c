// SPDX-License-Identifier: MIT
// From blocks to files: one recording's blocks split into the files of the tape, and
// the files of several recordings of one tape merged, each block with where it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/read_block.h"
#include "tape/tape_image.h"

namespace bandlauf {

// Where a recording could not be read as it should, and what of it was lost: its
// decoder gave up or stopped short of the length the file declares, lost stretches
// read as silence, or it reported damaged data of an extent it did not say.
struct TRecordingFault {
  double At = 0;       // seconds from the start of the recording where the trouble begins
  std::string Reason;  // German, one sentence: what the decoder found
  // Nothing after this place could be read (seconds); unset when the decoder read on to the end.
  std::optional<double> LostFrom = std::nullopt;
  // The length the file declares (seconds), where it is known.
  std::optional<double> Declared = std::nullopt;
  // Damaged stretches handed on as silence, and their length together (seconds).
  int SilentPlaces = 0;
  double SilentSeconds = 0;
};

// Why a recording ends early where its data end before the length its file declares.
inline constexpr const char* DataEndsEarlyText = "Die Daten enden vor der Länge, die die Datei angibt.";

// The fault of a recording whose data end after `frames` frames of the `declared` frames
// its file gives (at rate); none where they are all there.
inline std::optional<TRecordingFault> DataEndsEarly(double rate, std::int64_t frames, std::int64_t declared) {
  if (frames >= declared || rate <= 0) return std::nullopt;
  const double at = static_cast<double>(frames) / rate;
  return TRecordingFault{at, DataEndsEarlyText, at, static_cast<double>(declared) / rate};
}

// The blocks read from one recording, or from one channel of it, in their order.
struct TRecording {
  std::string Path;  // as the user gave it
  std::vector<TReadBlock> Blocks;
  // The recording ended inside a block or the sync run before one: the tape went on.
  bool CutAtEnd = false;
  // Set when the recording could not be read cleanly to its end (the blocks before are
  // kept). A file of several channels carries it on its first channel only.
  std::optional<TRecordingFault> Fault = std::nullopt;
  // Samples per second and samples read (0 where not known), and what the recording looks
  // like (empty where not kept).
  double SampleRate = 0;
  std::int64_t Samples = 0;
  TWaveOverview Overview = {};
  // The channel of the file it was read from: 0 the left (or only), 1 the right.
  int Channel = 0;
};

// One file as one recording holds it: every block at its place in the file (index 0 is
// the header block); a place no block was read for is empty.
struct TRecordingFile {
  int Recording = 0;  // index into the recordings
  std::vector<std::optional<TReadBlock>> Blocks;
  // The number of the header block; block i of the file is numbered FirstNumber + i
  // (modulo 256), the last of an MC file LastBlockNumber.
  std::uint8_t FirstNumber = 0;
  // How many blocks the header block says the file has; none when it is not good.
  std::optional<std::int32_t> Length;
  // The signal shows where the file ends: a block numbered 0xFF, or for a file that
  // has none (BASIC, numbered from 1) the next file or the clean end of the recording.
  // Where it does not (a file cut by the end of the recording or by a new lead-in
  // before its 0xFF), the header's length tells how many blocks are missing.
  bool EndClosed = false;
  // A later part of the file before it in the same recording: blocks without a header
  // of their own that followed that file's 0xFF cleanly (a loader and the part it reads
  // itself). Its first block is at index 0 and numbered FirstNumber.
  bool Continues = false;
};

// How a block of a found file stands.
enum class TBlockState {
  bsGood,      // its sum is right and its waves were clean
  bsBad,       // the best copy read is damaged: its bytes are kept
  bsDisputed,  // two good copies differ: the first recording's is kept
  bsMissing    // no recording holds it: its number and zero bytes are written
};

// The state's key in JSON ("good", "bad", "disputed", "missing"): the report's and a
// file's content lines'.
const char* StateKey(TBlockState state);

// How the copy of a block that is written was made.
enum class TBlockMade {
  bmRead,      // read as it is from one recording (Recording)
  bmRepaired,  // read, its sum wrong, and mended by trying the least certain byte
               // decisions: exactly one of the candidates tried made the sum match
  bmVoted      // no copy was good: built byte by byte from the copies of every recording,
               // each byte's vote clear and the sum matching
};

// One recording's copy of a block of a found file, taken or not: where it lies and its
// own verdict.
struct TBlockHeard {
  int Recording = 0;
  double Start = 0;  // seconds in the recording (TReadBlock::Start)
  bool Good = false;
};

// A block of a found file: the copy written and where it came from.
struct TFileBlock {
  TReadBlock Read;  // for a missing block: the expected number and zero bytes
  TBlockState State = TBlockState::bsMissing;
  int Recording = -1;  // the recording of the copy (for a voted block, the first copy's); -1 when missing
  TBlockMade Made = TBlockMade::bmRead;
  // Where several copies were damaged: the places in the block (0 the number, 1..128
  // the data, 129 the sum) where they disagreed before the vote, whether the vote was
  // taken (a voted block) or not (a bad block no copy could decide).
  std::vector<int> DisputedBytes = {};
  // Every recording's copy of it, in the order of the recordings (empty when missing).
  std::vector<TBlockHeard> Heard = {};

  std::uint8_t Number() const { return Read.Number(); }
};

// One recording's copy of a found file, as that recording holds it.
struct TFileCopy {
  int Recording = 0;
  // The mean level of its blocks (full scale 1), and the speed the tape ran at: 1 as
  // written, 1.03 three percent fast (from the length of the sync waves).
  float Level = 0;
  double Speed = 1;
};

// A file of the tape, merged from every recording that holds it.
struct TFoundFile {
  std::vector<TFileBlock> Blocks;  // header block first
  bool HeaderGood = false;
  // Decoded from the header block as read (a best guess when it is not good).
  TTapeHeader Header;
  TReadTiming Timing = TReadTiming::rtZ9001;
  // No block is missing from the header block to the block that ends the file, and
  // that block was read.
  bool Complete = false;
  // The recordings that hold it, in the order of the recordings.
  std::vector<TFileCopy> Copies = {};
  // Where each later part begins (an index into Blocks, in ascending order): the parts
  // without a header of their own that follow the file on the tape and belong to it.
  // Empty for a file of one part. The tape file holds every part, one after the other.
  std::vector<std::size_t> PartStarts = {};

  // Complete, and every block good.
  bool Ok() const;
  // The number of parts (1 + the later parts), and the part block i belongs to (0 the
  // first, with the header block).
  std::size_t Parts() const { return 1 + PartStarts.size(); }
  std::size_t PartOf(std::size_t i) const;
  std::vector<std::uint8_t> MissingNumbers() const;
  int GoodBlocks() const;
};

// The header a block would hold if it were a header block.
TTapeHeader HeaderOf(const TReadBlock& block);

// Splits one recording's blocks into files. A file begins with its header block; it
// ends at a block numbered 0xFF (followed by the file gap), at the end of the recording
// or where a new lead-in begins, and a file numbered from 1 without a 0xFF (BASIC) also
// where the numbering does not go on. A 0xFF after a mere block gap is the last block of
// a file numbered from 1 as well, unless the file's header says it is whole without it.
// After a 0xFF the file goes on only where the next block continues the numbering and
// the header says the file is longer (numbers wrap in a file of more than 255 blocks).
// The header's length is trusted only where the signal leaves the end open. After a file
// its 0xFF ended, blocks whose first is not numbered 0, holds no BASIC header and is no
// file of one block are a later part of that file (Continues) where nothing damaged and
// no lost time lies between; else a file whose header is missing. cutAtEnd: the
// recording ended inside the tape's signal.
// A block that is only the print-through of a block beside it (the same bytes, seconds
// away, at least 15 dB weaker) belongs to no file.
// The blocks of one recording that are only the print-through of a louder block: the
// same number and bytes (up to a few a damaged read gets wrong), at least 15 dB weaker,
// within 4 s (a layer of tape printing onto the layers beside it). They belong to no
// file; the report lists them.
std::vector<std::size_t> PrintThroughBlocks(const std::vector<TReadBlock>& blocks);

// Gives a block whose number does not fit the number its place gives: the blocks
// before and after it read good, the one after it the next but one (or the 0xFF that
// ends the file), each after a mere block gap with no time lost between. Marks it
// (NumberFromPlace, NumberRead); so also a block bad because its number byte lost its
// framing, where the number its place gives mends it (RepairByNumber). A block numbered
// 0 or holding a BASIC header keeps its number: it may begin a file. A file's header
// block whose number byte lost its framing takes 00 or 01 where the block after it is 01
// or 02 (good, in step) and the block then passes a header's name test. blocks: one
// recording's blocks in their order, without print-through.
void NumberFromPlace(std::vector<TReadBlock>& blocks);

std::vector<TRecordingFile> SplitFiles(const std::vector<TReadBlock>& blocks, int recording = 0,
                                       bool cutAtEnd = false);

// Splits every recording and merges the files of the same tape file: the same header
// block, or for a recording whose header block is bad, the same good blocks. A header
// met twice in one recording is two files (the first meets the first of the other
// recordings, the second the second). A later part joins the file it follows, merged
// with the same later part of the same file in the other recordings. The files are in
// the order they were first heard.
std::vector<TFoundFile> MergeFiles(const std::vector<TRecording>& recordings);

}  // namespace bandlauf
