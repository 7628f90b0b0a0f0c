// SPDX-License-Identifier: MIT
// The view every front end draws: one mark per block at its place, in the verdict of the
// file that took it, and what is shown while a tape still runs.
#include "report/reading_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/format.h"

#include "merge/tape_files.h"
#include "tests/common/tape_fixtures.h"
#include "tests/decode/read_blocks.h"

namespace bandlauf {
namespace {

// Two recordings of one file of 6 blocks: the first lost block 2 and damaged block 3,
// the second holds every block good.
struct ReadingViewOfTwoCopies : ::testing::Test {
  TKCBinaryFile Image = McImage("VIEW", 5 * BlockDataSize);
  std::vector<TRecording> Recordings;
  std::vector<TFoundFile> Files;
  void SetUp() override {
    std::vector<TReadBlock> worn = ReadBlocksOf(Image);
    Damage(worn[3]);
    worn.erase(worn.begin() + 2);
    Recordings = {{"a.wav", worn}, {"b.wav", ReadBlocksOf(Image)}};
    Files = MergeFiles(Recordings);
    ASSERT_EQ(Files.size(), 1u);
    ASSERT_TRUE(Files[0].Ok());
  }
};

TEST_F(ReadingViewOfTwoCopies, EveryBlockIsMarkedOnceInEachStripAtItsPlace) {
  const std::vector<std::vector<TBlockMark>> marks = StripMarks(Recordings, Files);
  ASSERT_EQ(marks.size(), 2u);
  // The worn strip shows its own bad copy as bad (not taken), the good strip every block.
  EXPECT_EQ(marks[0].size(), Recordings[0].Blocks.size());
  EXPECT_EQ(marks[1].size(), Recordings[1].Blocks.size());
  for (const std::vector<TBlockMark>& strip : marks)
    for (std::size_t i = 1; i < strip.size(); ++i) EXPECT_LT(strip[i - 1].Start, strip[i].Start);
  const auto bad = std::count_if(marks[0].begin(), marks[0].end(),
                                 [](const TBlockMark& m) { return m.State == TBlockState::bsBad; });
  EXPECT_EQ(bad, 1);
}

// In a merge a strip shows what each of its copies became: a bad copy another recording
// replaced says so, and a block voted from both copies or disputed between them looks
// the same in both strips.
TEST(ReadingView, EachStripSaysWhatItsCopyOfABlockBecame) {
  const TKCBinaryFile image = McImage("KOPIEN.COM", 3 * BlockDataSize);
  struct {
    const char* Name;
    std::function<void(TReadBlock&, TReadBlock&)> Damage;
    TBlockState State[2];
    TBlockMade Made;
    const char* Note[2];  // the note of each strip's mark, "" for none
  } cases[] = {
      {"bad in the first, replaced by the second", [](TReadBlock& a, TReadBlock&) { Damage(a); },
       {TBlockState::bsBad, TBlockState::bsGood}, TBlockMade::bmRead, {"ersetzt durch die Kopie aus zwei.wav", ""}},
      {"bad in both, voted", [](TReadBlock& a, TReadBlock& b) { a = Doubtful(a, 40), b = Doubtful(b, 90); },
       {TBlockState::bsGood, TBlockState::bsGood}, TBlockMade::bmVoted, {"", ""}},
      {"good in both with other bytes", [](TReadBlock&, TReadBlock& b) { Alter(b); },
       {TBlockState::bsDisputed, TBlockState::bsDisputed}, TBlockMade::bmRead, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TReadBlock> one = ReadBlocksOf(image), two = ReadBlocksOf(image);
    c.Damage(one[2], two[2]);
    const std::vector<TRecording> recordings = {{"eins.wav", one}, {"zwei.wav", two}};
    const std::vector<TFoundFile> files = MergeFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::vector<TBlockMark>> marks = StripMarks(recordings, files);
    for (int r = 0; r < 2; ++r) {
      const auto m = std::find_if(marks[r].begin(), marks[r].end(), [](const TBlockMark& k) { return k.Block == 2; });
      ASSERT_NE(m, marks[r].end());
      EXPECT_EQ(m->State, c.State[r]) << "strip " << r;
      EXPECT_EQ(m->Made, c.Made) << "strip " << r;
      const TFoundFile* file = m->File >= 0 ? &files[static_cast<std::size_t>(m->File)] : nullptr;
      EXPECT_EQ(MarkNote(*m, file, recordings), c.Note[r]) << "strip " << r;
      // The detail names the file and the block, and this copy's own place.
      const std::vector<std::string> lines = MarkDetailLines(*m, r, file, recordings);
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(lines[0].starts_with("KOPIEN.COM: ")) << lines[0];
      EXPECT_NE(lines[0].find("Block 02"), std::string::npos) << lines[0];
      if (*c.Note[r]) EXPECT_NE(lines[0].find(c.Note[r]), std::string::npos) << lines[0];
      const std::string place = MinSecTenths(recordings[r].Blocks[2].Start) + "–";
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(place); }))
          << "strip " << r;
      // The page's mark is the same, down to the fault of this very copy (both copies
      // lie at the same second of their recordings).
      const auto json = ReadingViewJson(recordings, {{files[0], "KOPIEN.COM.tap"}});
      const auto& jm = json["strips"][static_cast<std::size_t>(r)]["marks"][static_cast<std::size_t>(m - marks[r].begin())];
      EXPECT_EQ(jm["state"], StateKeyOf(c.State[r]).Key);
      EXPECT_EQ(jm.value("fault", std::string()),
                c.State[r] == TBlockState::bsBad ? FaultKey(recordings[r].Blocks[2].Fault()) : "");
      EXPECT_EQ(jm["detail"].get<std::vector<std::string>>(), lines);
    }
  }
}

TEST(ReadingView, BlocksStillToComeAreNotShownMissingWhileTheTapeRuns) {
  const TKCBinaryFile image = McImage("RUNS", 5 * BlockDataSize);
  std::vector<TReadBlock> heard = ReadBlocksOf(image);
  heard.resize(3);  // the tape is at block 3
  heard.erase(heard.begin() + 1);  // block 1 was lost on the way
  const std::vector<TRecording> recordings = {{"live.wav", heard}};
  const std::vector<TFoundFile> files = MergeFiles(recordings);
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::vector<TBlockMark>> marks = StripMarks(recordings, files);
  DropStillToCome(marks, files);
  std::vector<int> missing;
  for (const TBlockMark& m : marks[0])
    if (m.State == TBlockState::bsMissing) missing.push_back(m.Block);
  // Block 1 lies between blocks heard and is missing; nothing after block 2 is marked.
  EXPECT_EQ(missing, std::vector<int>{1});
  for (const TBlockMark& m : marks[0]) EXPECT_LE(m.Block, 2);
}

TEST(ReadingView, RecordingSoFarLine) {
  EXPECT_EQ(RecordingSoFarLine(1, 2), "Aufnahme läuft: 1 Datei, 2 Blöcke gelesen.");
  EXPECT_EQ(RecordingSoFarLine(3, 1), "Aufnahme läuft: 3 Dateien, 1 Block gelesen.");
  EXPECT_EQ(RecordingSoFarLine(0, 0), "Aufnahme läuft: 0 Dateien, 0 Blöcke gelesen.");
}

}  // namespace
}  // namespace bandlauf

namespace bandlauf {
namespace {

// The time axis: the finest step whose labels stay apart, labelled as fine as the step.
TEST(ReadingView, TimeTicks) {
  struct {
    double Start, Seconds, Width;
    std::vector<std::string> Labels;  // first, second, last
    std::size_t Count;
  } cases[] = {
      {0, 60, 600, {"0:00", "0:10", "1:00"}, 7},
      {65.2, 1, 640, {"1:05.2", "1:05.3", "1:06.2"}, 11},
      {0.3, 0.1, 640, {"0:00.30", "0:00.31", "0:00.40"}, 11},
      {-2, 10, 100, {"0:00", "", "0:00"}, 1},  // nothing before the recording
      {0, 7200, 800, {"0:00", "10:00", "120:00"}, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Start);
    const std::vector<TTimeTick> ticks = TimeTicks(c.Start, c.Seconds, c.Width);
    ASSERT_EQ(ticks.size(), c.Count);
    EXPECT_EQ(ticks.front().Label, c.Labels[0]);
    EXPECT_EQ(ticks.back().Label, c.Labels[2]);
    if (ticks.size() > 1) {
      EXPECT_EQ(ticks[1].Label, c.Labels[1]);
      EXPECT_GE((ticks[1].At - ticks[0].At) / c.Seconds * c.Width, 64 - 1e-9);
    }
  }
  EXPECT_TRUE(TimeTicks(0, 0, 600).empty());
  EXPECT_TRUE(TimeTicks(0, 10, 0).empty());
}

// Each file's span on a strip covers its blocks, missing ones included, and is named.
TEST(ReadingView, FileSpansCoverTheirBlocks) {
  const TKCBinaryFile tape = Concat({McImage("EINS.COM", 3 * BlockDataSize), McImage("ZWEI.COM", 2 * BlockDataSize, 9)});
  std::vector<TReadBlock> blocks = ReadBlocksOf(tape);
  blocks.erase(blocks.begin() + 2);  // the first file's block 2
  const std::vector<TRecording> recordings = {{"a.wav", blocks}};
  const std::vector<TFoundFile> files = MergeFiles(recordings);
  ASSERT_EQ(files.size(), 2u);
  const std::vector<TFileSpan> spans = FileSpans(StripMarks(recordings, files)[0], files);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].Name, "EINS.COM");
  EXPECT_EQ(spans[1].Name, "ZWEI.COM");
  EXPECT_DOUBLE_EQ(spans[0].Start, blocks[0].Start);
  EXPECT_DOUBLE_EQ(spans[0].End, blocks[2].End);  // its 0xFF; the missing block lies inside
  EXPECT_DOUBLE_EQ(spans[1].Start, blocks[3].Start);
  EXPECT_LE(spans[0].End, spans[1].Start);
}

}  // namespace
}  // namespace bandlauf
