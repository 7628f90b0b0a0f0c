// SPDX-License-Identifier: MIT
// One recording's blocks into files: headers, sync runs, wrapping numbers, BASIC ends.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/format.h"
#include "report/read_report.h"
#include "merge/tape_files.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// The blocks of a found file as a row of bytes, missing ones as written.
std::vector<std::uint8_t> Bytes(const TFoundFile& f) {
  std::vector<std::uint8_t> out;
  for (const TFileBlock& b : f.Blocks) out.insert(out.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  return out;
}

std::vector<TFoundFile> FilesOf(const std::vector<TReadBlock>& blocks) { return MergeFiles({{"band.wav", blocks}}); }

struct SplitCase {
  const char* what;
  std::vector<TKCBinaryFile> files;
  TTimingId timing;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitTest : public testing::TestWithParam<SplitCase> {};

// Every file of the tape comes out as its own, exact, complete and ok.
TEST_P(SplitTest, EveryFileExact) {
  const SplitCase& c = GetParam();
  TKCBinaryFile tape;
  for (const auto& f : c.files) tape.insert(tape.end(), f.begin(), f.end());
  const std::vector<TFoundFile> found = FilesOf(ReadBlocksOf(tape, c.timing));
  ASSERT_EQ(found.size(), c.files.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bytes(found[i]), std::vector<std::uint8_t>(c.files[i].begin(), c.files[i].end()));
    EXPECT_TRUE(found[i].Complete);
    EXPECT_TRUE(found[i].Ok());
    EXPECT_EQ(found[i].Timing, c.timing == TTimingId::tiTurbo ? TReadTiming::rtTurbo : TReadTiming::rtZ9001);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, SplitTest,
    testing::Values(
        SplitCase{"McBasicMc", {McImage("EINS.COM", 500), BasicImage("ZWEI", 300), McImage("DREI.COM", 130, 9)}, TTimingId::tiZ9001},
        // 301 blocks: numbers wrap, a block numbered 0xFF and a file gap inside the file.
        SplitCase{"LongerThan255Blocks", {McImage("LANG.COM", 300 * BlockDataSize), McImage("KURZ.COM", 10)}, TTimingId::tiZ9001},
        SplitCase{"LongFileFastsync", {McImage("LANG.COM", 300 * BlockDataSize), McImage("KURZ.COM", 10)}, TTimingId::tiFastSync},
        // No 0xFF ends a BASIC file: its program length does, and the next header follows
        // after a mere block gap.
        SplitCase{
            "BasicWithoutLastNumber", {BasicImage("ZWEI", 700), McImage("DREI.COM", 40), BasicImage("VIER", 2)}, TTimingId::tiZ9001},
        SplitCase{"TwoBasicFiles", {BasicImage("EINS", 400), BasicImage("ZWEI", 400)}, TTimingId::tiSlowSync},
        SplitCase{"Turbo", {McImage("A.COM", 1000), BasicImage("B", 10)}, TTimingId::tiTurbo}),
    [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.what); });

TEST(SplitFiles, MissingBlocksBecomeZeroBlocksWithTheirNumbers) {
  const TKCBinaryFile image = McImage("LOCH.COM", 10 * BlockDataSize);
  std::vector<TReadBlock> blocks = ReadBlocksOf(Concat({image, McImage("DANACH.COM", 100)}));
  blocks.erase(blocks.begin() + 3, blocks.begin() + 5);  // blocks 3 and 4
  const std::vector<TFoundFile> found = FilesOf(blocks);
  ASSERT_EQ(found.size(), 2u);
  const TFoundFile& f = found[0];
  ASSERT_EQ(f.Blocks.size(), 11u);
  EXPECT_EQ(f.MissingNumbers(), (std::vector<std::uint8_t>{3, 4}));
  EXPECT_FALSE(f.Complete);
  EXPECT_FALSE(f.Ok());
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(f.Blocks[i].State, TBlockState::bsMissing);
    EXPECT_EQ(f.Blocks[i].Number(), i);
    EXPECT_TRUE(
        std::all_of(f.Blocks[i].Read.Bytes.begin() + 1, f.Blocks[i].Read.Bytes.end(), [](auto b) { return b == 0; }));
  }
  EXPECT_EQ(ImageBlocks(Bytes(f), 5, 6), ImageBlocks(image, 5, 6));
  EXPECT_TRUE(found[1].Ok());
}

// A block whose number was read wrong takes the number its place gives, where the blocks
// before and after it were read good, in order and in time; the report says so. Where
// its place is not sure, or it may begin a file, it keeps the number as read.
TEST(SplitFiles, NumberFromPlace) {
  // MC file 00 ... 07 FF, followed by another file.
  const TKCBinaryFile image = McImage("LAGE.COM", 8 * BlockDataSize);
  enum TChange { cNone, cDamage, cLoseTimeBefore, cDamageAfter };
  const struct {
    const char* What;
    std::size_t At;        // the block whose number is read wrong
    std::uint8_t ReadAs;
    TChange Change;
    bool FromPlace;
  } rows[] = {
      {"good block 05 read as 02", 5, 0x02, cNone, true},
      {"good block 05 read as FF", 5, 0xFF, cNone, true},
      {"good block 07 read as 13, before the FF", 7, 0x13, cNone, true},
      {"damaged block 03 read as 41", 3, 0x41, cDamage, true},
      {"block 05 read as 00 may be a header", 5, 0x00, cNone, false},
      {"time lost before it", 5, 0x02, cLoseTimeBefore, false},
      {"the block after it damaged", 5, 0x02, cDamageAfter, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.What);
    std::vector<TReadBlock> blocks = ReadBlocksOf(Concat({image, McImage("DANACH.COM", 100)}));
    TReadBlock& b = blocks[r.At];
    b.Bytes[0] = r.ReadAs;
    if (r.Change == cDamage) Damage(b);
    if (r.Change == cDamageAfter) Damage(blocks[r.At + 1]);
    if (r.Change == cLoseTimeBefore)
      for (std::size_t k = r.At; k < blocks.size(); ++k)
        for (double* t : {&blocks[k].Start, &blocks[k].DataStart, &blocks[k].End}) *t += 3;
    const std::vector<TFoundFile> found = FilesOf(blocks);
    ASSERT_FALSE(found.empty());
    const TFoundFile& f = found[0];
    if (!r.FromPlace) {
      EXPECT_FALSE(f.Ok());
      for (const TFoundFile& g : found)
        for (const TFileBlock& fb : g.Blocks) EXPECT_FALSE(fb.Read.NumberFromPlace);
      continue;
    }
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(f.Blocks.size(), 9u);
    if (r.Change == cNone) {
      EXPECT_EQ(Bytes(f), std::vector<std::uint8_t>(image.begin(), image.end()));
    }
    EXPECT_TRUE(f.Complete);
    EXPECT_EQ(f.Ok(), r.Change == cNone);
    const TFileBlock& placed = f.Blocks[r.At];
    EXPECT_EQ(placed.Number(), r.At);
    EXPECT_TRUE(placed.Read.NumberFromPlace);
    EXPECT_EQ(placed.Read.NumberRead, r.ReadAs);
    // The summary and the JSON report say so.
    TReadReport run;
    run.Recordings = {{"band.wav", blocks}};
    run.Files = {{f, "LAGE.COM.tap"}};
    EXPECT_NE(ReadSummary(run.Files, run.Recordings).find("  Block " + Hex2(static_cast<std::uint8_t>(r.At)) +
                                                          (r.Change == cNone ? " gelesen" : " fehlerhaft")),
              std::string::npos);
    EXPECT_NE(ReadSummary(run.Files, run.Recordings).find(", Nummer aus der Lage (gelesen " + Hex2(r.ReadAs) + ")"),
              std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(ReadJson(run).dump());
    EXPECT_EQ(j["files"][0]["blocks"][r.At]["numberFromPlace"], true);
    EXPECT_EQ(j["files"][0]["blocks"][r.At]["numberRead"], r.ReadAs);
    EXPECT_EQ(j["files"][0]["blocks"][r.At - 1]["numberFromPlace"], false);
  }
}

// A block whose number byte a dropout's edge took (its waves lost, a few bits of it still
// known), every other wave sure: where its place gives a number that fits those bits,
// the block takes it and counts as mended, a lost data byte beside it mended by the sum;
// where the bits tell another number, or the place is not sure, it stays bad.
TEST(SplitFiles, LostNumberByteIsMendedByThePlace) {
  const TKCBinaryFile image = McImage("LAGE.COM", 8 * BlockDataSize);
  const struct {
    const char* What;
    std::uint8_t Known;    // the bits of the number byte still read at their places
    std::uint8_t ReadAs;   // what those bits and the rest (read wrong) give
    bool DataByteLost;     // data byte 40 lost too, its low nibble known
    bool DamageAfter;      // the block after it bad: its place is not sure
    bool Mended;
  } rows[] = {
      {"low nibble known and fits", 0x0F, 0xA5, false, false, true},
      {"nothing known", 0x00, 0x40, false, false, true},
      {"nothing known, read as 00: it may be a header", 0x00, 0x00, false, false, false},
      {"a data byte lost beside it", 0x0F, 0xA5, true, false, true},
      {"the known bits tell 07", 0x0F, 0x07, false, false, false},
      {"the block after it bad", 0x0F, 0xA5, false, true, false},
  };
  constexpr std::size_t At = 5;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.What);
    std::vector<TReadBlock> blocks = ReadBlocksOf(Concat({image, McImage("DANACH.COM", 100)}));
    TReadBlock& b = blocks[At];
    b.WaveSure.fill(1 + WaveSureSteps);
    b.Framed = false;
    std::fill_n(b.WaveSure.begin(), WavesPerByte, std::uint8_t{0});
    b.Bytes[0] = r.ReadAs;
    b.KnownBits[0] = r.Known;
    if (r.DataByteLost) {
      std::fill_n(b.WaveSure.begin() + 40 * WavesPerByte, WavesPerByte, std::uint8_t{0});
      b.Bytes[40] = static_cast<std::uint8_t>(b.Bytes[40] ^ 0xF0);
      b.KnownBits[40] = 0x0F;
      b.SumComputed = DataSum(b.Bytes);
    }
    if (r.DamageAfter) Damage(blocks[At + 1]);
    ASSERT_FALSE(b.Good());
    const std::vector<TFoundFile> found = FilesOf(blocks);
    ASSERT_FALSE(found.empty());
    const TFoundFile& f = found[0];
    ASSERT_GT(f.Blocks.size(), At);
    const TReadBlock& placed = f.Blocks[At].Read;
    EXPECT_EQ(placed.Good(), r.Mended);
    EXPECT_EQ(placed.Repaired, r.Mended);
    EXPECT_EQ(f.Ok(), r.Mended);
    if (!r.Mended) continue;
    EXPECT_TRUE(placed.NumberFromPlace);
    EXPECT_EQ(placed.NumberRead, r.ReadAs);
    EXPECT_EQ(Bytes(f), std::vector<std::uint8_t>(image.begin(), image.end()));
  }
}

// The end of a file was lost: the file is as long as its header says, its last block
// (numbered 0xFF) missing, and the next file is still told apart.
TEST(SplitFiles, LostEndIsMissingAndTheNextFileStaysApart) {
  std::vector<TReadBlock> blocks = ReadBlocksOf(Concat({McImage("A.COM", 5 * BlockDataSize), McImage("B.COM", 300)}));
  blocks.erase(blocks.begin() + 4, blocks.begin() + 6);  // blocks 4 and 0xFF of A
  const std::vector<TFoundFile> found = FilesOf(blocks);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].MissingNumbers(), (std::vector<std::uint8_t>{4, LastBlockNumber}));
  EXPECT_EQ(HeaderFileName(found[1].Header), "B.COM");
  EXPECT_TRUE(found[1].Ok());
}

// The second half of a long file was lost: the next file's header (numbered 0 after
// its lead-in) is not taken for the long file's block 256 after its wrap.
TEST(SplitFiles, HeaderAfterLostHalfOfALongFileIsNotItsWrappedBlock) {
  std::vector<TReadBlock> blocks =
      ReadBlocksOf(Concat({McImage("LANG.COM", 300 * BlockDataSize), McImage("NEU.COM", 10)}));
  blocks.erase(blocks.begin() + 100, blocks.begin() + 301);
  const std::vector<TFoundFile> found = FilesOf(blocks);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Blocks.size(), 301u);
  EXPECT_EQ(found[0].MissingNumbers().size(), 201u);
  EXPECT_EQ(HeaderFileName(found[1].Header), "NEU.COM");
  EXPECT_TRUE(found[1].Ok());
}

// A recording cut in the middle of a file: what was read is kept, the rest missing.
TEST(SplitFiles, RecordingCutShortLeavesTheFileIncomplete) {
  std::vector<TReadBlock> blocks = ReadBlocksOf(McImage("CUT.COM", 20 * BlockDataSize));
  blocks.resize(7);
  blocks.back().Framed = false;  // cut inside its bytes
  const std::vector<TFoundFile> found = FilesOf(blocks);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Blocks.size(), 21u);
  EXPECT_EQ(found[0].Blocks[6].State, TBlockState::bsBad);
  EXPECT_EQ(found[0].MissingNumbers().size(), 14u);
  EXPECT_EQ(found[0].MissingNumbers().back(), LastBlockNumber);
  EXPECT_FALSE(found[0].Complete);
}

// Bad blocks are kept with the bytes read and marked; the file is complete, not ok.
TEST(SplitFiles, BadBlocksAreKeptAndMarked) {
  const TKCBinaryFile image = McImage("KAPUTT.COM", 6 * BlockDataSize);
  std::vector<TReadBlock> blocks = ReadBlocksOf(image);
  Damage(blocks[2]);
  blocks[4].Bytes[0] = 0x42;  // its number misread too
  Damage(blocks[4]);
  blocks[6].Bytes[0] = 0x06;  // the last block, its 0xFF misread
  Damage(blocks[6]);
  const std::vector<TFoundFile> found = FilesOf(blocks);
  ASSERT_EQ(found.size(), 1u);
  const TFoundFile& f = found[0];
  ASSERT_EQ(f.Blocks.size(), 7u);
  EXPECT_TRUE(f.Complete);
  EXPECT_FALSE(f.Ok());
  EXPECT_EQ(f.GoodBlocks(), 4);
  EXPECT_EQ(f.Blocks[2].State, TBlockState::bsBad);
  EXPECT_EQ(f.Blocks[2].Read.Bytes, blocks[2].Bytes);
  EXPECT_EQ(f.Blocks[4].State, TBlockState::bsBad);
}

// Where no number shows a hole, the time between two blocks does: a 0xFF after lost
// blocks lands where the header puts it; a block whose number fits only further ahead
// with no time lost between is another file's.
TEST(SplitFiles, TimeBetweenBlocksShowsLostBlocksWhereNumbersCannot) {
  {
    std::vector<TReadBlock> blocks = ReadBlocksOf(McImage("LOCH.COM", 5 * BlockDataSize));
    blocks.erase(blocks.begin() + 4, blocks.begin() + 5);  // block 4, right before the 0xFF
    const std::vector<TFoundFile> found = FilesOf(blocks);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].MissingNumbers(), std::vector<std::uint8_t>{4});
    EXPECT_EQ(found[0].Blocks.back().Number(), LastBlockNumber);
    EXPECT_FALSE(found[0].Complete);
  }
  {
    // BASIC of 251 blocks (numbered 01 to FB): the next header, 00, would be block 255
    // of it, four places on.
    const TKCBinaryFile basic = BasicImage("LANG", 250 * BlockDataSize);
    const std::vector<TFoundFile> found = FilesOf(ReadBlocksOf(Concat({basic, McImage("DANACH.COM", 100)})));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Blocks.size() * BlockSize, basic.size());
    EXPECT_TRUE(found[0].Ok());
    EXPECT_TRUE(found[1].Ok());
  }
}

TEST(SplitFiles, LengthFromHeader) {
  const struct {
    TKCBinaryFile image;
    std::int32_t blocks;
  } cases[] = {
      {McImage("A.COM", 1), 2},
      {McImage("A.COM", BlockDataSize), 2},
      {McImage("A.COM", BlockDataSize + 2), 3},
      {McImage("A.COM", 300 * BlockDataSize), 301},
      {BasicImage("B", 0), 1},
      {BasicImage("B", TBasicHeaderLayout::Program.Width), 1},
      {BasicImage("B", TBasicHeaderLayout::Program.Width + 2), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlockCount(c.image), c.blocks);
    EXPECT_EQ(FileLengthFromHeader(HeaderOf(ReadBlocksOf(c.image).front())), c.blocks);
  }
}

// Print-through: a weak copy of a block seconds before or after it reads as a block of
// its own. Where it is at least 15 dB weaker than a block with its bytes close by, it
// belongs to no file; a copy about as loud as the file (a safety copy), one too far
// away, or one with other bytes is kept: a file of its own, or, right after the file's
// last block with no time lost between, a later part of the file.
TEST(SplitFiles, PrintThroughOfABlockIsNoFileOfItsOwn) {
  const struct {
    const char* What;
    bool Header;     // the header block is copied, else the last block
    double Seconds;  // where the copy lies, from the block
    double Db;       // its level against the block's
    int Wrong;       // bytes it reads wrong
    bool Echo;       // it is taken for print-through
    std::size_t Files;
    std::size_t Parts;  // of the first file
  } rows[] = {
      {"-28 dB after the last block", false, 1.5, -28, 0, true, 1, 1},
      {"-28 dB before the header", true, -1.5, -28, 0, true, 1, 1},
      {"-36 dB 3 s after, read with damage", false, 3, -36, 8, true, 1, 1},
      {"-16 dB after the last block", false, 2, -16, 0, true, 1, 1},
      {"-10 dB after the last block: a later part", false, 1.5, -10, 0, false, 1, 2},
      // Time lost before it: a file whose header is missing, which its bytes put with
      // the last block of the file.
      {"-28 dB but 6 s away", false, 6, -28, 0, false, 1, 1},
      {"-28 dB with other bytes", false, 1.5, -28, 40, false, 2, 1},
  };
  const TKCBinaryFile image = McImage("ECHO.COM", 3 * BlockDataSize);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.What);
    std::vector<TReadBlock> blocks = ReadBlocksOf(image);
    for (TReadBlock& b : blocks) b.Level = 0.3f;
    TReadBlock echo = r.Header ? blocks.front() : blocks.back();
    echo.Level = static_cast<float>(0.3 * std::pow(10, r.Db / 20));
    echo.Start += r.Seconds;
    echo.DataStart += r.Seconds;
    echo.End += r.Seconds;
    for (int k = 0; k < r.Wrong; ++k) echo.Bytes[static_cast<std::size_t>(1 + 3 * k)] ^= 0x24;
    if (r.Wrong > 0) echo.Framed = false;
    blocks.insert(r.Header ? blocks.begin() : blocks.end(), echo);
    const std::vector<TFoundFile> found = FilesOf(blocks);
    ASSERT_EQ(found.size(), r.Files);
    ASSERT_EQ(found[0].Parts(), r.Parts);
    std::vector<std::uint8_t> expected(image.begin(), image.end());
    if (r.Parts > 1) expected.insert(expected.end(), echo.Bytes.begin(), echo.Bytes.end());
    EXPECT_EQ(Bytes(found[0]), expected);
    EXPECT_EQ(found[0].Ok(), r.Parts == 1 || r.Wrong == 0);
    // Not hidden: the report lists the copy left out of every file.
    TReadReport run;
    run.Recordings = {{"band.wav", blocks}};
    const nlohmann::json j = nlohmann::json::parse(ReadJson(run).dump());
    if (r.Echo) {
      const std::size_t at = r.Header ? 0 : blocks.size() - 1;
      EXPECT_EQ(PrintThroughBlocks(blocks), std::vector<std::size_t>{at});
      ASSERT_EQ(j["recordings"][0]["printThrough"].size(), 1u);
      EXPECT_EQ(j["recordings"][0]["printThrough"][0]["number"], blocks[at].Number());
    } else {
      EXPECT_TRUE(PrintThroughBlocks(blocks).empty());
      EXPECT_FALSE(j["recordings"][0].contains("printThrough"));
    }
  }
}

}  // namespace
