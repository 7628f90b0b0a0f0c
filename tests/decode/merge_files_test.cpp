// SPDX-License-Identifier: MIT
// Several recordings of one tape merged into its files.
#include <gtest/gtest.h>

#include "report/read_report.h"
#include "merge/tape_files.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

const TKCBinaryFile Tape = Concat({McImage("SPIEL.COM", 12 * BlockDataSize), BasicImage("LISTE", 600)});

// The tape as three recordings, each with damaged (bad) blocks at its own places.
std::vector<TRecording> ThreeWornRecordings() {
  std::vector<TRecording> r = {
      {"a.wav", ReadBlocksOf(Tape)}, {"b.flac", ReadBlocksOf(Tape)}, {"c.mp3", ReadBlocksOf(Tape)}};
  for (std::size_t k : {1u, 5u, 14u}) Damage(r[0].Blocks[k]);
  for (std::size_t k : {2u, 5u, 16u}) Damage(r[1].Blocks[k]);
  for (std::size_t k : {1u, 2u, 14u, 16u}) Damage(r[2].Blocks[k]);
  r[2].Blocks.erase(r[2].Blocks.begin() + 7);  // and a block lost altogether
  return r;
}

// A program of two parts (a loader, then blocks without a header of their own) merged
// from two recordings: in the second the join is not clean (time lost before the second
// part, where a header could have been), so there the part is a file without a header;
// its blocks still find the same part of the first recording, and each recording's
// damaged blocks are mended by the other's.
TEST(MergeFiles, LaterPartsMeetTheirCopiesEvenWhereTheJoinWasNotClean) {
  TKCBinaryFile loader = McImage("LADER.COM", 3 * BlockDataSize);
  const TKCBinaryFile part = HeaderlessPart(6, 4);
  const std::size_t partAt = loader.size() / BlockSize;
  const TKCBinaryFile tape = Concat({loader, part, BasicImage("DANACH", 300)});
  std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(tape)}, {"b.wav", ReadBlocksOf(tape)}};
  Damage(r[0].Blocks[partAt + 2]);
  Damage(r[1].Blocks[partAt + 4]);
  Damage(r[1].Blocks[1]);
  for (std::size_t k = partAt; k < r[1].Blocks.size(); ++k)
    for (double* t : {&r[1].Blocks[k].Start, &r[1].Blocks[k].DataStart, &r[1].Blocks[k].End}) *t += 4;
  // Alone, the second recording keeps the part apart.
  ASSERT_EQ(MergeFiles({r[1]}).size(), 3u);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].PartStarts, std::vector<std::size_t>{partAt});
  EXPECT_TRUE(files[0].Ok());
  std::vector<std::uint8_t> bytes;
  for (const TFileBlock& b : files[0].Blocks) bytes.insert(bytes.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  EXPECT_EQ(bytes, ImageBlocks(tape, 0, partAt + 6));
  EXPECT_EQ(files[0].Blocks[partAt + 2].Recording, 1);
  EXPECT_EQ(files[0].Blocks[partAt + 4].Recording, 0);
  EXPECT_TRUE(files[1].Ok());
}

TEST(MergeFiles, ThreeWornRecordingsGiveCompleteOkFiles) {
  const std::vector<TFoundFile> files = MergeFiles(ThreeWornRecordings());
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::uint8_t> all;
  for (const TFoundFile& f : files) {
    EXPECT_TRUE(f.Ok());
    for (const TFileBlock& b : f.Blocks) all.insert(all.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  }
  EXPECT_EQ(all, std::vector<std::uint8_t>(Tape.begin(), Tape.end()));
  // Each block remembers where the good copy came from.
  EXPECT_EQ(files[0].Blocks[0].Recording, 0);
  EXPECT_EQ(files[0].Blocks[1].Recording, 1);
  EXPECT_EQ(files[0].Blocks[5].Recording, 2);
  EXPECT_EQ(files[1].Blocks[1].Recording, 1);  // block 14 of the tape
  EXPECT_DOUBLE_EQ(files[0].Blocks[1].Read.Start, ReadBlocksOf(Tape)[1].Start);
}

TEST(MergeFiles, EachWornRecordingAloneReportsItsBadBlocks) {
  const std::vector<TRecording> all = ThreeWornRecordings();
  const std::vector<std::vector<std::size_t>> bad = {{1, 5, 14}, {2, 5, 16}, {1, 2, 14, 16}};
  for (std::size_t r = 0; r < all.size(); ++r) {
    SCOPED_TRACE(all[r].Path);
    const std::vector<TFoundFile> files = MergeFiles({all[r]});
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::size_t> seen;
    std::size_t k = 0;
    for (const TFoundFile& f : files)
      for (const TFileBlock& b : f.Blocks) {
        if (b.State == TBlockState::bsBad) seen.push_back(k);
        ++k;
      }
    EXPECT_EQ(seen, bad[r]);
    EXPECT_FALSE(files[0].Ok());
  }
  const std::vector<TFoundFile> third = MergeFiles({all[2]});
  EXPECT_EQ(third[0].MissingNumbers(), std::vector<std::uint8_t>{7});
}

// A recording whose header block is bad joins the file its good blocks match, and
// brings the blocks the other recording lacks.
TEST(MergeFiles, BadHeaderJoinsTheFileItsBlocksMatch) {
  const TKCBinaryFile other = McImage("ANDERS.COM", 12 * BlockDataSize, 77);
  std::vector<TRecording> r = {{"gut.wav", ReadBlocksOf(Concat({other, Tape}))}, {"kopf.wav", ReadBlocksOf(Tape)}};
  for (std::size_t k : {13u + 3, 13u + 9}) Damage(r[0].Blocks[k]);
  Damage(r[1].Blocks[0]);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(HeaderFileName(files[1].Header), "SPIEL.COM");
  EXPECT_TRUE(files[1].Ok());
  EXPECT_EQ(files[1].Blocks[3].Recording, 1);
  EXPECT_EQ(files[1].Blocks[0].Recording, 0);
}

// A recording whose header block is bad and whose blocks match no file stays a file of
// its own, with the header as read.
TEST(MergeFiles, BadHeaderMatchingNothingStaysAlone) {
  std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(McImage("A.COM", 500))},
                               {"b.wav", ReadBlocksOf(McImage("B.COM", 500, 9))}};
  Damage(r[1].Blocks[0]);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[1].HeaderGood);
  EXPECT_TRUE(files[1].Complete);
  EXPECT_FALSE(files[1].Ok());
}

TEST(MergeFiles, DifferingGoodCopiesAreDisputedAndTheFirstIsWritten) {
  std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(Tape)}, {"b.wav", ReadBlocksOf(Tape)}};
  Alter(r[1].Blocks[4]);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Blocks[4].State, TBlockState::bsDisputed);
  EXPECT_EQ(files[0].Blocks[4].Recording, 0);
  EXPECT_EQ(files[0].Blocks[4].Read.Bytes, r[0].Blocks[4].Bytes);
  EXPECT_TRUE(files[0].Complete);
  EXPECT_FALSE(files[0].Ok());
  EXPECT_TRUE(files[1].Ok());
}

// Two reading paths of one recording read good copies of a block with other bytes: the
// block is as much in dispute as if two recordings disagreed, the file not in order.
TEST(MergeFiles, GoodCopiesOfTwoPathsThatDifferAreDisputed) {
  std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(Tape)}};
  r[0].Blocks[4].PathsDiffer = true;
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Blocks[4].State, TBlockState::bsDisputed);
  EXPECT_TRUE(files[0].Complete);
  EXPECT_FALSE(files[0].Ok());
  EXPECT_NE(BlockLine(files[0].Blocks[4], r).find("strittig"), std::string::npos);
}

// The two channels of a stereo recording are two recordings: the better copy of each
// block is kept.
TEST(MergeFiles, StereoChannelsHelpEachOther) {
  std::vector<TRecording> r = {{"s.wav", ReadBlocksOf(Tape)}, {"s.wav", ReadBlocksOf(Tape)}};
  for (TReadBlock& b : r[1].Blocks) b.Channel = 1;
  Damage(r[0].Blocks[3]);
  Damage(r[1].Blocks[8]);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].Ok());
  EXPECT_EQ(files[0].Blocks[3].Read.Channel, 1);
}

// A file saved twice on one tape (a safety copy, or a new version under the same
// header) stays two files; with a second recording, each copy meets its own.
TEST(MergeFiles, FileSavedTwiceOnOneTapeStaysTwoFiles) {
  const TKCBinaryFile first = McImage("ZWEIMAL.COM", 3 * BlockDataSize);
  TKCBinaryFile second = first;
  second[2 * BlockSize + 7] ^= 0xFF;  // a changed version, same header
  std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(Concat({first, second}))},
                               {"b.wav", ReadBlocksOf(Concat({first, second}))}};
  Damage(r[0].Blocks[1]);
  Damage(r[0].Blocks[4 + 2]);
  const std::vector<TFoundFile> alone = MergeFiles({r[0]});
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_FALSE(alone[0].Ok());
  EXPECT_FALSE(alone[1].Ok());
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].Ok());
  EXPECT_TRUE(files[1].Ok());
  EXPECT_EQ(files[1].Blocks[2].Read.Bytes[7], second[2 * BlockSize + 7]);
}

// A recording that begins inside a file (its header never heard) joins that file by its
// blocks, for MC (numbered from 0) and BASIC (from 1) alike.
TEST(MergeFiles, RecordingBeginningInsideAFileJoinsIt) {
  for (const std::size_t from : {4u, 13u + 2}) {
    SCOPED_TRACE(from);
    std::vector<TRecording> r = {{"ganz.wav", ReadBlocksOf(Tape)}, {"spaet.wav", ReadBlocksOf(Tape)}};
    r[1].Blocks.erase(r[1].Blocks.begin(), r[1].Blocks.begin() + static_cast<std::ptrdiff_t>(from));
    Damage(r[0].Blocks[from + 1]);
    Damage(r[1].Blocks[0]);  // the first block heard late is damaged too
    const std::vector<TFoundFile> files = MergeFiles(r);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].Ok());
    EXPECT_TRUE(files[1].Ok());
  }
  // Alone, it is a file whose header block is missing.
  std::vector<TReadBlock> late = ReadBlocksOf(Tape);
  late.erase(late.begin(), late.begin() + 4);
  const std::vector<TFoundFile> files = MergeFiles({{"spaet.wav", late}});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].HeaderGood);
  EXPECT_FALSE(files[0].Complete);
  EXPECT_EQ(files[0].Blocks.size(), 13u - 4 + 1);
  EXPECT_TRUE(files[1].Ok());
}

// A copy of which no block was read good (its header included) is told by its place and
// its bytes: it joins the file the other recordings hold whole, and the merged file is
// ok; a copy like that of a file no other recording holds stays a file of its own.
TEST(MergeFiles, CopyWithoutAnyGoodBlockJoinsTheFileItAgreesWith) {
  const TKCBinaryFile third = McImage("DRITT.COM", 2 * BlockDataSize, 40);
  const TKCBinaryFile tape = Concat({McImage("SPIEL.COM", 5 * BlockDataSize), BasicImage("LISTE", 300), third});
  const std::size_t basicFirst = 6, basicEnd = 6 + 3;
  std::vector<TRecording> r = {
      {"a.wav", ReadBlocksOf(tape)}, {"b.wav", ReadBlocksOf(tape)}, {"c.wav", ReadBlocksOf(tape)}};
  for (std::size_t k = basicFirst; k < basicEnd; ++k) {
    Damage(r[1].Blocks[k]);
    r[1].Blocks[k].Bytes[7] ^= 0x21;  // and more than one byte of each
  }
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 3u);
  for (const TFoundFile& f : files) EXPECT_TRUE(f.Ok()) << HeaderFileName(f.Header);
  EXPECT_EQ(HeaderFileName(files[1].Header), "LISTE.SSS");

  // The last file only in the damaged recording: nothing to join.
  r[0].Blocks.resize(basicEnd);
  r[2].Blocks.resize(basicEnd);
  for (TReadBlock& b : r[1].Blocks) Damage(b);
  const std::vector<TFoundFile> alone = MergeFiles(r);
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[2].GoodBlocks(), 0);
  EXPECT_EQ(alone[2].Blocks.size(), 3u);
  EXPECT_EQ(alone[2].Blocks[0].Recording, 1);
}

TEST(MergeFiles, NothingReadFindsNothing) {
  EXPECT_TRUE(MergeFiles({}).empty());
  EXPECT_TRUE(MergeFiles({{"leer.wav", {}}}).empty());
}

// Found by a user: a burst swallowed a separator in one copy, and against a second copy
// with one wrong byte the block stayed bad, "Kopien uneins in 47 Bytes": the slipped
// bytes disputed the good ones. The copies are lined up first; the slipped one lends
// its bytes from their right places, whether it is the first copy or the second.
TEST(VoteAcrossCopies, ASlippedCopyIsLinedUpAndNeverOutvotesGoodBytes) {
  const TKCBinaryFile image = McImage("RUTSCH.COM", 3 * BlockDataSize);
  struct {
    const char* Name;
    int Shift;  // 1: a separator lost at byte 70 (the bytes after it come one early)
                // -1: one added (they come one late)
    bool SlippedFirst;
  } cases[] = {{"separator lost, slipped copy second", 1, false},
               {"separator lost, slipped copy first", 1, true},
               {"separator added, slipped copy second", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TReadBlock> worn = ReadBlocksOf(image), slipped = ReadBlocksOf(image);
    // The worn copy: one bit of byte 40 read wrong and doubtful.
    TReadBlock& w = worn[1];
    w.WaveSure.fill(1 + WaveSureSteps);
    w.Bytes[40] ^= 0x08;
    w.WaveSure[40 * WavesPerByte + 3] = 1 + 10;
    w.SumComputed = DataSum(w.Bytes);
    w.Framed = false;
    // The slipped copy: every byte from 70 on moved by the slip, byte 70 lost, and what
    // came in at the end undecided.
    TReadBlock& s = slipped[1];
    s.WaveSure.fill(1 + WaveSureSteps);
    std::array<std::uint8_t, BlockBytesRead> bytes{};
    for (int i = 0; i < BlockBytesRead; ++i) bytes[static_cast<std::size_t>(i)] = s.ByteRead(i);
    for (int i = 71; i < BlockBytesRead; ++i) {
      const int from = i + c.Shift;
      const std::uint8_t v = from < BlockBytesRead ? bytes[static_cast<std::size_t>(from)] : 0xFF;
      (i < BlockSize ? s.Bytes[static_cast<std::size_t>(i)] : s.SumRead) = v;
      if (from >= BlockBytesRead) std::fill_n(s.WaveSure.begin() + i * WavesPerByte, WavesPerByte, std::uint8_t{0});
    }
    std::fill_n(s.WaveSure.begin() + 70 * WavesPerByte, WavesPerByte, std::uint8_t{0});
    s.Bytes[70] = 0;
    s.SumComputed = DataSum(s.Bytes);
    s.Framed = false;
    ASSERT_FALSE(w.Good());
    ASSERT_FALSE(s.Good());
    std::vector<TRecording> recordings = {{"abgenutzt.wav", worn}, {"verrutscht.wav", slipped}};
    if (c.SlippedFirst) std::swap(recordings[0], recordings[1]);
    const std::vector<TFoundFile> files = MergeFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    const TFileBlock& b = files[0].Blocks[1];
    EXPECT_EQ(b.State, TBlockState::bsGood);
    EXPECT_EQ(b.Made, TBlockMade::bmVoted);
    EXPECT_TRUE(std::equal(b.Read.Bytes.begin(), b.Read.Bytes.end(), image.begin() + BlockSize));
    // In dispute: the wrong byte, and the places at the slip where one copy has nothing.
    EXPECT_LE(b.DisputedBytes.size(), 3u);
    EXPECT_TRUE(files[0].Ok());
  }
}

}  // namespace
