// SPDX-License-Identifier: MIT
// The report's rules that every view of a reading draws from: where a missing block is
// drawn, the closing line, a fault's place.
#include <gtest/gtest.h>

#include "report/read_report.h"

using namespace bandlauf;

namespace {

// A block of a file: read from recording (start and end in seconds), or missing (-1).
struct TBlockAt {
  int Recording = -1;
  double Start = 0, End = 0;
};

TFoundFile FileOf(const std::vector<TBlockAt>& blocks) {
  TFoundFile f;
  for (const TBlockAt& at : blocks) {
    TFileBlock b;
    if (at.Recording >= 0) {
      b.State = TBlockState::bsGood;
      b.Recording = at.Recording;
      b.Read.Start = at.Start;
      b.Read.End = at.End;
    }
    f.Blocks.push_back(b);
  }
  return f;
}

constexpr TBlockAt Missing{};

struct TPlaceCase {
  const char* Name;
  std::vector<TBlockAt> Blocks;
  std::vector<TMissingPlace> Places;
};

TEST(MissingPlaces, EachMissingBlockGetsOnePlaceOnAStrip) {
  const std::vector<TPlaceCase> cases = {
      {"between two blocks of one recording: the time between shared",
       {{0, 1, 2}, Missing, Missing, {0, 4, 5}},
       {{1, 0, 2, 3}, {2, 0, 3, 4}}},
      {"neighbours from two recordings: after the one before, its length each",
       {{0, 1, 2}, Missing, {1, 10, 11}},
       {{1, 0, 2, 3}}},
      {"at the start of the file: before the block after, never before 0",
       {Missing, Missing, {1, 1.5, 2.5}},
       {{0, 1, 0, 0.75}, {1, 1, 0.75, 1.5}}},
      {"at the end of the file: after the block before",
       {{0, 1, 2}, {0, 2, 3}, Missing},
       {{2, 0, 3, 4}}},
      {"neighbours out of order in one recording: after the one before",
       {{0, 5, 6}, Missing, {0, 1, 2}},
       {{1, 0, 6, 7}}},
      {"nothing missing", {{0, 1, 2}, {0, 2, 3}}, {}},
  };
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TMissingPlace> places = MissingPlaces(FileOf(c.Blocks));
    ASSERT_EQ(places.size(), c.Places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].Block, c.Places[i].Block);
      EXPECT_EQ(places[i].Recording, c.Places[i].Recording);
      EXPECT_DOUBLE_EQ(places[i].Start, c.Places[i].Start);
      EXPECT_DOUBLE_EQ(places[i].End, c.Places[i].End);
    }
  }
}

// A tape cut off in the middle listed every missing block on a line of its own (182
// lines "Block xx fehlt"); a run of them is one line, a block on its own keeps its line.
TEST(BlockLines, RunsOfMissingBlocksAreOneLineEach) {
  TFoundFile f = FileOf({{0, 1, 2}, Missing, {0, 3, 4}, Missing, Missing, Missing, {0, 8, 9}, Missing, Missing});
  const std::uint8_t numbers[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFE, 0xFF};
  for (std::size_t i = 0; i < f.Blocks.size(); ++i) f.Blocks[i].Read.Bytes[0] = numbers[i];
  f.Blocks[6].State = TBlockState::bsBad;
  f.Blocks[6].Read.FirstFault = TBlockFault::bfCut;
  const std::vector<TRecording> recordings = {{"a.wav", {}}};
  EXPECT_EQ(BlockLines(f, recordings),
            "  Block 01 fehlt\n"
            "  Blöcke 03–05 fehlen (3)\n"
            "  Block 06 fehlerhaft (Signal abgeschnitten) bei 0:08.0 in a.wav\n"
            "  Blöcke FE–FF fehlen (2)\n");
  const std::vector<TMissingRun> runs = MissingRuns(f);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].First, 3u);
  EXPECT_EQ(runs[1].Last, 5u);
  EXPECT_EQ(MissingRunText(f, runs[2]), "Blöcke FE–FF fehlen (2)");
  EXPECT_TRUE(MissingRuns(FileOf({{0, 1, 2}})).empty());
}

// The warning for a damaged FLAC said "ab 2:14.1 nicht lesbar … alles danach wie
// gewohnt". Each kind of loss is said once, with its place, in the same words for
// every format.
TEST(RecordingFaultText, SaysWhatWasLostAndFromWhereOnce) {
  const std::pair<TRecordingFault, std::string> cases[] = {
      {{9.04, "Die Daten enden vor der Länge, die die Datei angibt.", 9.04, 134.1},
       "Aufnahme a: ab 0:09.0 bis zum Ende bei 2:14.1 nicht lesbar. Die Daten enden vor der Länge, die die Datei angibt."},
      {{9.04, "Der Decoder meldet beschädigte Daten.", 9.1},
       "Aufnahme a: ab 0:09.0 bis zum Ende nicht lesbar. Der Decoder meldet beschädigte Daten."},
      {{9.04, "Der Decoder meldet beschädigte Daten.", 12.0},
       "Aufnahme a: ab 0:09.0 vielleicht nicht richtig gelesen, ab 0:12.0 bis zum Ende nicht lesbar. Der Decoder "
       "meldet beschädigte Daten."},
      {{9.04, "Der Decoder meldet beschädigte Daten."},
       "Aufnahme a: ab 0:09.0 vielleicht nicht richtig gelesen. Der Decoder meldet beschädigte Daten."},
      {{134.1, "Die FLAC-Daten sind beschädigt (Prüfsumme eines Rahmens falsch).", std::nullopt, 200, 1, 0.02},
       "Aufnahme a: 0,1 s bei 2:14.1 nicht lesbar, als Stille gelesen. Die FLAC-Daten sind beschädigt (Prüfsumme eines "
       "Rahmens falsch)."},
      {{134.1, "Die FLAC-Daten sind beschädigt (kein Rahmen gefunden).", 150.0, 200, 3, 1.25},
       "Aufnahme a: 1,3 s an 3 Stellen ab 2:14.1 nicht lesbar, als Stille gelesen, und ab 2:30.0 bis zum Ende bei 3:20.0 "
       "nicht lesbar. Die FLAC-Daten sind beschädigt (kein Rahmen gefunden)."},
      {{134.1, "Die FLAC-Daten sind beschädigt (kein Rahmen gefunden).", std::nullopt, std::nullopt, 2, 0},
       "Aufnahme a: an 2 Stellen ab 2:14.1 nicht lesbar, als Stille gelesen. Die FLAC-Daten sind beschädigt (kein "
       "Rahmen gefunden)."},
  };
  for (const auto& [fault, text] : cases) EXPECT_EQ(RecordingFaultText("a", fault), text);
}

// A file of one block: ok, or with that block bad.
TWrittenFile Written(bool ok, const std::string& path, const std::string& error = {}) {
  TFoundFile f;
  f.Complete = true;
  TFileBlock b;
  b.State = ok ? TBlockState::bsGood : TBlockState::bsBad;
  f.Blocks.push_back(b);
  return {f, path, error};
}

TEST(FoundLine, CountsFilesNotSavedYetAndThoseRefused) {
  const std::vector<std::pair<std::vector<TWrittenFile>, std::string>> cases = {
      {{}, "Keine Datei gefunden."},
      // The reading window before saving: no path, no failure.
      {{Written(true, {})}, "1 Datei gefunden, 1 in Ordnung."},
      {{Written(true, {}), Written(false, {})}, "2 Dateien gefunden, 1 in Ordnung."},
      // After writing: an ok file that could not be written does not count as ok.
      {{Written(true, "A.COM.tap"), Written(true, {}, "Kein Platz"), Written(false, "B.COM.tap")},
       "3 Dateien gefunden, 1 in Ordnung, 1 nicht geschrieben."},
  };
  for (const auto& [files, line] : cases) {
    EXPECT_EQ(FoundLine(files), line);
    // The summary ends with the same line.
    const std::string summary = ReadSummary(files, {});
    EXPECT_EQ(summary.substr(summary.size() - line.size() - 1), line + "\n");
  }
}

TEST(FaultPlaceText, NamesTheFaultAndItsPlaceAsMinutesSecondsTenths) {
  TReadBlock sum;  // framed, but the sum is wrong: the place is where the data begins
  sum.Framed = true;
  sum.SumRead = 1;
  sum.DataStart = 6.443;
  sum.FaultAt = 0;
  TReadBlock wave;  // a doubtful wave: the place is the first doubt
  wave.FirstFault = TBlockFault::bfWave;
  wave.DataStart = 1;
  wave.FaultAt = 65.25;
  EXPECT_EQ(FaultPlaceText(sum), "Prüfsumme falsch bei 0:06.4");
  EXPECT_EQ(FaultPlaceText(wave), "Welle unsicher bei 1:05.2");
}

}  // namespace
