// SPDX-License-Identifier: MIT
// One recording's blocks into files, by header blocks, block numbers and sync runs.
#include <algorithm>

#include "decode/tape_files.h"
#include "signal/encoder.h"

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

// How far ahead a block may land when the length of its file is not known, or the
// block is damaged and its number may be misread: a dropout rarely swallows more.
constexpr std::size_t UnknownReach = 64;
constexpr std::size_t BadBlockReach = 8;

class TSplitter {
public:
  explicit TSplitter(int recording) : FRecording(recording) {}

  void Add(const TReadBlock& b) {
    if (FFiles.empty() || FDone) {
      Start(b);
      return;
    }
    TRecordingFile& f = FFiles.back();
    const std::size_t next = f.Blocks.size();
    std::optional<std::size_t> at = Place(f, b, next);
    // A long sync run goes only before a file, or after a block numbered 0xFF inside a
    // long one; far ahead of the blocks heard, it is more likely the next file's header
    // after a lost end than a long dropout.
    if (at && b.SyncWaves > LongSyncWaves && (Expected(f, *at - 1) != LastBlockNumber || *at - next > BadBlockReach))
      at.reset();
    if (!at && !b.Good() && b.SyncWaves <= LongSyncWaves) at = next;  // its number was misread
    if (!at && next == 1 && !f.Length && b.Good() && b.SyncWaves <= LongSyncWaves) {
      // The header block is damaged, perhaps its number too: the first good block tells.
      f.FirstNumber = static_cast<std::uint8_t>(b.Number() - 1);
      at = next;
    }
    if (!at) {
      Start(b);
      return;
    }
    f.Blocks.resize(*at);
    f.Blocks.emplace_back(b);
    if (EndsAt(f, *at, b.Number())) {
      f.EndSeen = true;
      FDone = true;
    }
  }

  std::vector<TRecordingFile> Take() { return std::move(FFiles); }

private:
  static std::uint8_t Expected(const TRecordingFile& f, std::size_t i) {
    return static_cast<std::uint8_t>((f.FirstNumber + i) & 0xFF);
  }

  static bool IsBasic(const TRecordingFile& f) { return f.Blocks.front() && HeaderOf(*f.Blocks.front()).Kind == "BASIC"; }

  // The last block may be numbered 0xFF whatever its place; when the length is not
  // known, any block numbered 0xFF may be the last.
  static bool Accepts(const TRecordingFile& f, std::size_t i, std::uint8_t number) {
    return number == Expected(f, i) ||
           (number == LastBlockNumber && (!f.Length || i + 1 == static_cast<std::size_t>(*f.Length)));
  }

  // A 0xFF ends the file unless its length goes on beyond (numbers wrap); a BASIC file
  // also ends where its program ends.
  bool EndsAt(const TRecordingFile& f, std::size_t i, std::uint8_t number) const {
    const bool reached = f.Length && i + 1 >= static_cast<std::size_t>(*f.Length);
    if (number == LastBlockNumber) return !f.Length || reached;
    return reached && FBasic;
  }

  // The first place at or after next that the block's number fits.
  static std::optional<std::size_t> Place(const TRecordingFile& f, const TReadBlock& b, std::size_t next) {
    std::size_t limit = next + (b.Good() ? UnknownReach : BadBlockReach);
    if (f.Length && b.Good()) limit = std::max(static_cast<std::size_t>(*f.Length), next + 1);
    for (std::size_t i = next; i < limit; ++i)
      if (Accepts(f, i, b.Number())) return i;
    return std::nullopt;
  }

  // A header block follows a long sync run, or is numbered as the first block of an
  // MC (0) or BASIC (1) file.
  static bool HeaderLike(const TReadBlock& b) { return b.SyncWaves > LongSyncWaves || b.Number() <= 1; }

  // A new file begins with b: with b as its header block, or, when b can't be one (a
  // recording that begins inside a file, a header lost), with its header missing and b
  // after it; merging puts such a file in its place by its blocks.
  void Start(const TReadBlock& b) {
    TRecordingFile f;
    f.Recording = FRecording;
    const bool header = HeaderLike(b);
    if (!header) f.Blocks.emplace_back();
    f.Blocks.emplace_back(b);
    f.FirstNumber = static_cast<std::uint8_t>(b.Number() - (header ? 0 : 1));
    if (header && b.Good()) f.Length = FileLengthFromHeader(b);
    FFiles.push_back(std::move(f));
    TRecordingFile& added = FFiles.back();
    FBasic = header && b.Good() && IsBasic(added);
    FDone = false;
    const std::size_t at = added.Blocks.size() - 1;
    if ((at > 0 || added.Length) && EndsAt(added, at, b.Number())) {
      added.EndSeen = true;
      FDone = true;
    }
  }

  int FRecording;
  std::vector<TRecordingFile> FFiles;
  bool FDone = true;
  bool FBasic = false;
};

}  // namespace

TTapeHeader HeaderOf(const TReadBlock& block) {
  return DecodeHeader(TKCBinaryFile(block.Bytes.begin(), block.Bytes.end()));
}

std::int32_t FileLengthFromHeader(const TReadBlock& header) {
  const TTapeHeader h = HeaderOf(header);
  std::int32_t dataBytes = 0;
  if (h.Kind == "BASIC") {
    const auto length = static_cast<std::uint16_t>(h.EADR - BasicLoadAddress);
    dataBytes = std::max<std::int32_t>(0, length - static_cast<std::int32_t>(TBasicHeaderLayout::Program.Width));
  } else {
    dataBytes = static_cast<std::uint16_t>(h.EADR - h.AADR);
  }
  return 1 + (dataBytes + BlockDataSize - 1) / BlockDataSize;
}

std::vector<TRecordingFile> SplitFiles(const std::vector<TReadBlock>& blocks, int recording) {
  TSplitter splitter(recording);
  for (const TReadBlock& b : blocks) splitter.Add(b);
  return splitter.Take();
}

}  // namespace bandlauf
