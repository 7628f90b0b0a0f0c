// SPDX-License-Identifier: MIT
// One recording's blocks into files, by header blocks, block numbers and sync runs.
#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "decode/block_repair.h"
#include "merge/tape_files.h"
#include "tape/timings.h"

namespace bandlauf {

namespace {

// The longest gap any timing puts between two blocks of a file.
constexpr std::int32_t LongestBlockGap() {
  std::int32_t longest = 0;
  for (const TTapeTiming& t : TapeTimings) longest = std::max(longest, t.BlockGapWaves);
  return longest;
}

// A sync run longer than this (half as long again as the longest block gap, so that a
// few sync waves too many do not count) is a lead-in or a file gap. The shortest file
// gap (fastsync) is shorter still: there the block numbers decide.
constexpr std::int64_t LongSyncWaves = LongestBlockGap() * 3 / 2;

// The longest a block's bytes last (every bit a 1-bit), in sync waves of its timing.
constexpr double LongestBlockWaves() {
  double longest = 0;
  for (const TTapeTiming& t : TapeTimings) {
    const double byte = t.SepSamples + 8.0 * t.OneSamples;
    longest = std::max(longest, (BlockSize + 1) * byte / t.OneSamples);
  }
  return longest;
}

// An average block with its gap, in sync waves: to tell how many blocks a silence held.
constexpr double MeanBlockWaves() {
  const TTapeTiming& t = TapeTimings[TimingPosition(TTimingId::tiZ9001)];
  return (BlockSize + 1) * (t.SepSamples + 4.0 * (t.ZeroSamples + t.OneSamples)) / t.OneSamples + t.BlockGapWaves;
}

// Time between two blocks that their sync run does not account for, in sync waves,
// beyond which a block went missing in between: more than the longest block gap, and
// about the shortest block with its gap.
constexpr double LostBlockWaves = LongestBlockGap() * 1.1;

// How far ahead a block may land when the blocks before it were lost, beyond the
// blocks the lost time could have held; a block read damaged may have its number
// misread and so lands no further than this.
constexpr std::size_t BadBlockReach = 8;

// How many blocks were lost between two blocks that followed each other in a
// recording, from the time between them that no sync run accounts for: 0 when the
// second follows the first as the tape's gaps do.
// A block cut short is taken to have lasted as long as any block can.
std::size_t LostBetween(const TReadBlock& before, const TReadBlock& after) {
  if (!(after.SyncWave > 0) || !(before.End > 0)) return 0;
  const double end = before.Framed ? before.End : before.DataStart + LongestBlockWaves() * after.SyncWave;
  const double unexplained = (after.DataStart - end) / after.SyncWave - static_cast<double>(after.SyncWaves);
  if (!(unexplained > LostBlockWaves)) return 0;
  return static_cast<std::size_t>(std::max(1.0, std::round(std::min(unexplained, 1e6) / MeanBlockWaves())));
}

// Print-through: a layer of tape prints a weak copy of its signal onto the layers
// beside it, which a deck plays seconds before or after the signal itself (1.5 to 3 s
// on a C60 to C120). Where it falls into silence, the copy of a block reads as a block
// of its own. A block is such a copy when a block with the same number and bytes lies
// within EchoSeconds and is at least EchoDb louder; a safety copy of a file, recorded
// at about the same level, stays a file of its own.
constexpr double EchoSeconds = 4;
constexpr double EchoDb = 15;
// A copy read with damage may differ in a few bytes: this share of its bytes must match.
constexpr double EchoSameShare = 0.875;

// Whether b has the bytes of e, up to the few a damaged read gets wrong.
bool SameBytes(const TReadBlock& b, const TReadBlock& e) {
  if (b.Number() != e.Number()) return false;
  std::size_t same = b.SumRead == e.SumRead ? 1 : 0;
  for (std::size_t k = 0; k < BlockSize; ++k) same += b.Bytes[k] == e.Bytes[k] ? 1 : 0;
  return static_cast<double>(same) >= EchoSameShare * (BlockSize + 1);
}

// The block i is (only) the print-through of a louder block of the same recording. The
// blocks are in the order of the recording, so only the ones within reach are looked at.
bool PrintThrough(const std::vector<TReadBlock>& blocks, std::size_t i) {
  const TReadBlock& e = blocks[i];
  if (!(e.Level > 0)) return false;
  const double louder = e.Level * std::pow(10.0, EchoDb / 20);
  auto echoOf = [&](const TReadBlock& b) { return b.Level >= louder && SameBytes(b, e); };
  for (std::size_t j = i; j-- > 0 && e.DataStart - blocks[j].DataStart <= EchoSeconds;)
    if (echoOf(blocks[j])) return true;
  for (std::size_t j = i + 1; j < blocks.size() && blocks[j].DataStart - e.DataStart <= EchoSeconds; ++j)
    if (echoOf(blocks[j])) return true;
  return false;
}

class TSplitter {
public:
  TSplitter(int recording, bool cutAtEnd) : FRecording(recording), FCutAtEnd(cutAtEnd) {}

  void Add(const TReadBlock& b) {
    const std::optional<TReadBlock> before = std::exchange(FPrevious, b);
    if (FFiles.empty() || FDone) {
      Start(b, before, !FFiles.empty());
      return;
    }
    TRecordingFile& f = FFiles.back();
    const std::size_t next = f.Blocks.size();
    const std::size_t lost = before ? LostBetween(*before, b) : 0;
    std::optional<std::size_t> at = Place(f, b, next, lost);
    if (at && FAfterLast) {
      // After a 0xFF and its file gap (in a file of more than 255 blocks) the file goes
      // on only as far as its header says.
      if (!f.Length || static_cast<std::size_t>(*f.Length) <= *at) at.reset();
    } else if (at && b.SyncWaves > LongSyncWaves) {
      // A new lead-in cuts the file, unless it is the file gap after a lost 0xFF of a
      // long file.
      const bool afterLostLast = *at > next && *at - next <= BadBlockReach && Expected(f, *at - 1) == LastBlockNumber &&
                                 f.Length && static_cast<std::size_t>(*f.Length) > *at;
      if (!afterLostLast) at.reset();
    }
    // A damaged block whose number does not fit was misread, unless it is numbered as a
    // header block is: a bit error rarely makes 0 or 1 of another number.
    if (!at && !FAfterLast && !b.Good() && b.SyncWaves <= LongSyncWaves && b.Number() > 1) at = next;
    if (!at && !FAfterLast && next == 1 && !f.Length && !f.Continues && b.Good() && b.SyncWaves <= LongSyncWaves) {
      // The header block is damaged, perhaps its number too: the first good block tells.
      f.FirstNumber = static_cast<std::uint8_t>(b.Number() - 1);
      at = next;
    }
    if (!at) {
      Close(f, b);
      Start(b, before, true);
      return;
    }
    Put(f, *at, b);
  }

  std::vector<TRecordingFile> Take() {
    if (!FFiles.empty() && !FDone) {
      // The end of the recording: clean after a file without a 0xFF (BASIC), unless the
      // recording broke off inside the signal.
      TRecordingFile& f = FFiles.back();
      f.EndClosed = FAfterLast || (MayEndWithoutLast(f) && !FCutAtEnd);
    }
    return std::move(FFiles);
  }

private:
  static std::uint8_t Expected(const TRecordingFile& f, std::size_t i) {
    return static_cast<std::uint8_t>((f.FirstNumber + i) & 0xFF);
  }

  // A file numbered from 1 (BASIC, or an MC file whose header block is 01): it may end
  // without a 0xFF.
  static bool NumberedFromOne(const TRecordingFile& f) { return f.FirstNumber == 1; }
  // A file that may end without a 0xFF: where the numbering stops or the recording ends
  // cleanly. So may a later part of a file.
  static bool MayEndWithoutLast(const TRecordingFile& f) { return NumberedFromOne(f) || f.Continues; }

  // A 0xFF ends a file numbered from 1 (BASIC, or an MC file whose header block is 01)
  // where it follows the block before with a mere block gap, as the machine writes its
  // last block; unless the file's header says the file is whole without it: then it is
  // a file of one block after it.
  static bool EndsNumberedFromOne(const TRecordingFile& f, const TReadBlock& b, std::size_t next) {
    if (b.SyncWaves > LongSyncWaves) return false;
    return !f.Length || static_cast<std::size_t>(*f.Length) > next;
  }

  // The place the block's number gives it: the next place, or, where the time between
  // it and the block before held lost blocks, a place as far ahead. A 0xFF is the last
  // block of a file numbered from 0 wherever it comes: where blocks were lost before
  // it, the header tells how many. So is a 0xFF of a file numbered from 1 where
  // EndsNumberedFromOne says so.
  static std::optional<std::size_t> Place(const TRecordingFile& f, const TReadBlock& b, std::size_t next,
                                          std::size_t lost) {
    const std::size_t limit = next + 1 + (lost > 0 ? 2 * lost + BadBlockReach : 0);
    if (b.Number() == LastBlockNumber && Expected(f, next) != LastBlockNumber &&
        (!NumberedFromOne(f) || EndsNumberedFromOne(f, b, next))) {
      if (lost == 0) return next;
      if (f.Length && static_cast<std::size_t>(*f.Length) > next + 1 && static_cast<std::size_t>(*f.Length) <= limit)
        return static_cast<std::size_t>(*f.Length) - 1;
      return next + lost;
    }
    for (std::size_t i = next; i < limit; ++i)
      if (b.Number() == Expected(f, i)) return i;
    return std::nullopt;
  }

  // A header block follows a long sync run, or is numbered as the first block of an
  // MC (0) or BASIC (1) file; right after the end of a file, also a file of one block
  // (numbered 0xFF).
  static bool HeaderLike(const TReadBlock& b, bool afterEnd) {
    return b.SyncWaves > LongSyncWaves || b.Number() <= 1 || (afterEnd && b.Number() == LastBlockNumber);
  }

  void Put(TRecordingFile& f, std::size_t at, const TReadBlock& b) {
    f.Blocks.resize(at);
    f.Blocks.emplace_back(b);
    FAfterLast = b.Number() == LastBlockNumber;
    // A 0xFF where the numbering puts one (block 255 of a file numbered from 0) may be
    // followed by more of the file when its header says so; any other ends it.
    const bool wraps = at > 0 && Expected(f, at) == LastBlockNumber && f.Length &&
                       static_cast<std::size_t>(*f.Length) > at + 1;
    if (FAfterLast && !wraps) {
      f.EndClosed = true;
      FDone = true;
    }
  }

  // The file f ends because b begins another.
  void Close(TRecordingFile& f, const TReadBlock& b) const {
    const bool goesOn = b.Number() == Expected(f, f.Blocks.size());
    f.EndClosed = FAfterLast || (MayEndWithoutLast(f) && !goesOn);
  }

  // What b is where it follows a file that its 0xFF ended, good and cleanly: a header
  // block when it is numbered 0, holds a BASIC header, or is a file of one block (a 0xFF
  // whose bytes pass the name test of an MC header); else a part of that file without a
  // header of its own, as the archives keep a loader and the part it reads itself; unless
  // a damaged block or time no sync run accounts for lies before it, where a header
  // could have been: then the header of a file of its own is missing.
  enum class TAfterFile { afHeader, afLaterPart, afHeaderMissing };
  static TAfterFile AfterFile(const TReadBlock& b, const std::optional<TReadBlock>& before) {
    if (!b.Good()) return HeaderLike(b, true) ? TAfterFile::afHeader : TAfterFile::afHeaderMissing;
    const std::span<const std::uint8_t> data(b.Bytes.data() + TBlockLayout::Data.Offset, BlockDataSize);
    if (b.Number() == 0 || KindOf(HeaderOf(b)) == TFileKind::fkBasic ||
        (b.Number() == LastBlockNumber && PassesNameTest(data)))
      return TAfterFile::afHeader;
    const bool clean = before && before->Good() && before->Number() == LastBlockNumber && LostBetween(*before, b) == 0;
    return clean ? TAfterFile::afLaterPart : TAfterFile::afHeaderMissing;
  }

  // A new file begins with b: with b as its header block, or, when b can't be one (a
  // recording that begins inside a file, a header lost), with its header missing and b
  // after it; merging puts such a file in its place by its blocks. Right after a file
  // its 0xFF ended, b may also begin a later part of that file (AfterFile). afterEnd: a
  // file ended right before b; before: the block before b in the recording.
  void Start(const TReadBlock& b, const std::optional<TReadBlock>& before, bool afterEnd) {
    TRecordingFile f;
    f.Recording = FRecording;
    bool header = HeaderLike(b, afterEnd);
    if (afterEnd && FDone && FAfterLast) {
      const TAfterFile what = AfterFile(b, before);
      header = what == TAfterFile::afHeader;
      f.Continues = what == TAfterFile::afLaterPart;
    }
    f.FirstNumber = static_cast<std::uint8_t>(b.Number() - (header || f.Continues ? 0 : 1));
    if (header && b.Good()) f.Length = FileLengthFromHeader(HeaderOf(b));
    if (!header && !f.Continues) f.Blocks.emplace_back();
    FFiles.push_back(std::move(f));
    FDone = false;
    FAfterLast = false;
    Put(FFiles.back(), FFiles.back().Blocks.size(), b);
  }

  int FRecording;
  bool FCutAtEnd;
  std::vector<TRecordingFile> FFiles;
  std::optional<TReadBlock> FPrevious;  // the block before, in the recording
  bool FDone = true;
  bool FAfterLast = false;  // the last block put is numbered 0xFF
};

}  // namespace

TTapeHeader HeaderOf(const TReadBlock& block) {
  return DecodeHeader(TKCBinaryFile(block.Bytes.begin(), block.Bytes.end()));
}

std::vector<TRecordingFile> SplitFiles(const std::vector<TReadBlock>& blocks, int recording, bool cutAtEnd) {
  const std::vector<std::size_t> echoes = PrintThroughBlocks(blocks);
  std::vector<TReadBlock> heard;
  heard.reserve(blocks.size());
  for (std::size_t i = 0, e = 0; i < blocks.size(); ++i) {
    if (e < echoes.size() && echoes[e] == i) {
      ++e;
      continue;
    }
    heard.push_back(blocks[i]);
  }
  NumberFromPlace(heard);
  TSplitter splitter(recording, cutAtEnd);
  for (const TReadBlock& b : heard) splitter.Add(b);
  return splitter.Take();
}

namespace {

bool InStep(const TReadBlock& before, const TReadBlock& after) {
  return after.SyncWaves <= LongSyncWaves && LostBetween(before, after) == 0;
}

// The header block of a file whose number byte lost its framing: where the block after
// it follows in step, good, numbered as the second block of a file numbered from 0 or
// from 1, the header's number follows from it, and the block mended with that number
// must hold a header (pass the name test). blocks[i] begins a file: it is the first of
// the recording, follows a lead-in or the file gap behind a 0xFF.
bool HeaderNumberFromFile(std::vector<TReadBlock>& blocks, std::size_t i) {
  TReadBlock& b = blocks[i];
  const TReadBlock& after = blocks[i + 1];
  const bool begins = i == 0 || b.SyncWaves > LongSyncWaves ||
                      (blocks[i - 1].Good() && blocks[i - 1].Number() == LastBlockNumber);
  if (!begins || !after.Good() || !InStep(b, after) || after.Number() < 1 || after.Number() > 2) return false;
  const auto number = static_cast<std::uint8_t>(after.Number() - 1);
  TReadBlock mended = b;
  if (!RepairByNumber(mended, number)) return false;
  if (!PassesNameTest(std::span<const std::uint8_t>(mended.Bytes.data() + TBlockLayout::Data.Offset, BlockDataSize)))
    return false;
  mended.NumberRead = b.Number();
  mended.NumberFromPlace = true;
  b = mended;
  return true;
}

}  // namespace

void NumberFromPlace(std::vector<TReadBlock>& blocks) {
  const auto inStep = InStep;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (HeaderNumberFromFile(blocks, i) || i == 0) continue;
    const TReadBlock& before = blocks[i - 1];
    TReadBlock& b = blocks[i];
    const TReadBlock& after = blocks[i + 1];
    const auto expected = static_cast<std::uint8_t>(before.Number() + 1);
    // A block whose number byte alone lost its framing, its data fitting the sum, takes
    // the number its place gives where that fits what is known of the byte.
    TReadBlock mended = b;
    const bool numberLost = RepairByNumber(mended, expected);
    if ((b.Number() == expected && !numberLost) || !before.Good() || !after.Good() || before.Number() == LastBlockNumber)
      continue;
    // The block after must be the next but one, or the 0xFF that ends the file (unless
    // this block is a 0xFF too: a file of one block after it).
    const bool nextButOne = after.Number() == static_cast<std::uint8_t>(expected + 1);
    const bool lastAfter = after.Number() == LastBlockNumber && b.Number() != LastBlockNumber;
    if (!(nextButOne || lastAfter) || !inStep(before, b) || !inStep(b, after)) continue;
    // A block that may be a header block stays as read.
    if (b.Number() == 0 || (b.Good() && KindOf(HeaderOf(b)) == TFileKind::fkBasic)) continue;
    const std::uint8_t read = b.Number();
    if (numberLost) b = mended;
    b.NumberRead = read;
    b.NumberFromPlace = true;
    b.Bytes[TBlockLayout::Number.Offset] = expected;
  }
}

std::vector<std::size_t> PrintThroughBlocks(const std::vector<TReadBlock>& blocks) {
  std::vector<std::size_t> echoes;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (PrintThrough(blocks, i)) echoes.push_back(i);
  return echoes;
}

}  // namespace bandlauf
