// SPDX-License-Identifier: MIT
// Found files into tape files: names from headers, no file ever replaced, the bytes
// loadable again; and the summary's words and places.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/format.h"
#include "report/read_report.h"
#include "merge/save_files.h"
#include "merge/write_files.h"
#include "tape/tape_io.h"
#include "tests/common/temp_dir.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// A found file whose header block holds name and ext as given (Latin-1 bytes).
TFoundFile FileNamed(const std::string& name, const std::string& ext, bool good = true) {
  TFoundFile f = MergeFiles({{"a.wav", ReadBlocksOf(McImage("X.COM", 10))}}).front();
  f.Header.Name = name;
  f.Header.Ext = ext;
  f.HeaderGood = good;
  return f;
}

TEST(TapeFileBaseName, FromTheHeader) {
  const struct {
    std::string name, ext;
    bool good;
    std::string expected;
  } cases[] = {
      {"HALLO", "COM", true, "HALLO.COM"},
      {"HALLO", "", true, "HALLO"},
      {"A/B", "C/D", true, "A_B.C_D"},
      {"A\\B:C*", "?\"<", true, "A_B_C_.___"},
      {"X\x01Y\x7F", "\x9B", true, "X_Y_._"},
      {".PROFILE", "", true, "_PROFILE"},
      {"..", "", true, "_."},
      {"K\xC4SE", "\xDF", true, "K\xC3\x84SE.\xC3\x9F"},  // Latin-1 into UTF-8
      {"", "COM", true, "unbenannt.COM"},
      {"", "", true, "unbenannt"},
      {"HALLO", "COM", false, "unbenannt"},
  };
  for (const auto& c : cases) EXPECT_EQ(TapeFileBaseName(FileNamed(c.name, c.ext, c.good)), c.expected) << c.name;
}

TEST(WriteTapeFile, TheTapeFileLoadsBackAsRecorded) {
  const TKCBinaryFile image = McImage("HIN.COM", 1000);
  const TFoundFile f = MergeFiles({{"a.wav", ReadBlocksOf(image)}}).front();
  TempDir dir;
  const std::string path = WriteTapeFile(f, dir.Path().string());
  EXPECT_EQ(path, dir.File("HIN.COM.tap"));
  const TTape back = LoadTapeImage(path);
  EXPECT_EQ(back.SourceKind, TTapeSourceKind::skTapeFile);
  EXPECT_EQ(back.TapeImage, image);
}

TEST(WriteTapeFile, NameTakenGetsNumberedAndNothingIsReplaced) {
  TempDir dir;
  const std::vector<std::uint8_t> mine = {1, 2, 3};
  dir.Write("X.COM.tap", mine);
  const TFoundFile f = FileNamed("X", "COM");
  EXPECT_EQ(WriteTapeFile(f, dir.Path().string()), dir.File("X.COM-2.tap"));
  // A link that points nowhere is a name taken too: it is not followed.
  ASSERT_EQ(::symlink(dir.File("nirgends").c_str(), dir.File("X.COM-3.tap").c_str()), 0);
  EXPECT_EQ(WriteTapeFile(f, dir.Path().string() + "/"), dir.File("X.COM-4.tap"));
  EXPECT_EQ(ReadBytes(dir.File("X.COM.tap")), mine);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nirgends")));
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"X.COM.tap", "X.COM-2.tap", "X.COM-3.tap", "X.COM-4.tap"}));
}

// Another program took the name while the file was being written: the save gives up
// the name and leaves the other file alone.
TEST(AtomicFileCreateOnly, NameTakenBeforeCommitIsNotReplaced) {
  TempDir dir;
  TAtomicFile out(dir.File("neu.tap"), TAtomicFile::amCreateOnly);
  out.Write("neu", 3);
  const std::vector<std::uint8_t> other = {9};
  dir.Write("neu.tap", other);
  EXPECT_THROW(out.Commit(), EFileExists);
  EXPECT_EQ(ReadBytes(dir.File("neu.tap")), other);
  EXPECT_EQ(Listing(dir), std::set<std::string>{"neu.tap"});
  EXPECT_THROW(TAtomicFile(dir.File("neu.tap"), TAtomicFile::amCreateOnly), EFileExists);
}

TEST(MinSecTenths, PlacesInARecording) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00.0"}, {5.34, "0:05.3"}, {59.99, "0:59.9"}, {754.5, "12:34.5"}, {0.3, "0:00.3"}, {-1, "0:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(MinSecTenths(c.seconds), c.text) << c.seconds;
}

TEST(ReadSummary, NamesEveryBlockThatIsNotGoodWithItsPlace) {
  const TKCBinaryFile image = McImage("BERICHT.COM", 5 * BlockDataSize);
  std::vector<TRecording> r = {{"links-rechts.wav", ReadBlocksOf(image)}, {"links-rechts.wav", ReadBlocksOf(image)}};
  for (TReadBlock& b : r[1].Blocks) b.Channel = 1;
  for (auto& rec : r) Damage(rec.Blocks[2]);
  r[0].Blocks[2].Start = r[1].Blocks[2].Start = 61.25;
  r[0].Blocks.erase(r[0].Blocks.begin() + 4);
  r[1].Blocks.erase(r[1].Blocks.begin() + 4);
  r[1].Blocks[1].Channel = 1;
  Alter(r[1].Blocks[1]);
  const std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadSummary({{files[0], "aus/BERICHT.COM.tap"}}, r);
  EXPECT_NE(text.find("aus/BERICHT.COM.tap\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name.Typ: BERICHT.COM (MC, Z9001)"), std::string::npos) << text;
  EXPECT_NE(text.find("Blöcke gut: 3 von 6, unvollständig"), std::string::npos) << text;
  EXPECT_NE(text.find("Block 01 strittig"), std::string::npos) << text;
  EXPECT_NE(text.find("Block 02 fehlerhaft (Prüfsumme gelesen " + Hex2(r[0].Blocks[2].SumRead) + ", berechnet " +
                      Hex2(r[0].Blocks[2].SumComputed) + ") bei 1:01.2 in links-rechts.wav, linker Kanal"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Block 04 fehlt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 Datei gefunden, 0 in Ordnung."), std::string::npos) << text;
  EXPECT_EQ(ReadSummary({}, {}), "Keine Datei gefunden.\n");
}

// A file that could not be written is named with its reason, and the closing line does
// not count it as found and in order.
TEST(ReadSummary, FilesNotWrittenAreNamedAndCounted) {
  const std::vector<TRecording> r = {{"a.wav", ReadBlocksOf(McImage("EINS.COM", 300))}};
  const TFoundFile ok = MergeFiles(r).at(0);
  const TWrittenFile written{ok, "aus/EINS.COM.tap", ""};
  const TWrittenFile failed{ok, "", "Datei \"aus/EINS.COM.tap\" konnte nicht geschrieben werden. Die Datei ist zu groß"};
  const struct {
    std::vector<TWrittenFile> files;
    const char* closing;
  } cases[] = {
      {{}, "Keine Datei gefunden.\n"},
      {{written}, "1 Datei gefunden, 1 in Ordnung.\n"},
      {{failed}, "1 Datei gefunden, 0 in Ordnung, 1 nicht geschrieben.\n"},
      {{failed, written}, "2 Dateien gefunden, 1 in Ordnung, 1 nicht geschrieben.\n"},
      {{failed, written, failed}, "3 Dateien gefunden, 1 in Ordnung, 2 nicht geschrieben.\n"},
  };
  for (const auto& c : cases) {
    const std::string text = ReadSummary(c.files, r);
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.ends_with(c.closing));
    std::size_t named = 0;
    for (std::size_t at = 0; (at = text.find("nicht geschrieben: " + failed.Error + "\n", at)) != std::string::npos; ++at)
      ++named;
    EXPECT_EQ(named, static_cast<std::size_t>(std::count_if(c.files.begin(), c.files.end(),
                                                           [](const TWrittenFile& w) { return w.Path.empty(); })));
  }
}

// Header names and recording names reach the terminal with their control characters
// shown as \xHH: an escape sequence in a tape header must not act on the terminal.
TEST(ReadSummary, ControlCharactersFromHeaderAndRecordingAreShown) {
  std::vector<TRecording> r = {{"band\x1B]0;x\x07.wav", ReadBlocksOf(McImage("A.COM", 300))}};
  Damage(r[0].Blocks[1]);
  std::vector<TFoundFile> files = MergeFiles(r);
  ASSERT_EQ(files.size(), 1u);
  files[0].Header.Name = "A\x1B\x9B";  // Latin-1 bytes as the header holds them; 9B is CSI of 8-bit terminals
  const std::string text = ReadSummary({{files[0], "aus/A__.COM.tap", ""}}, r);
  EXPECT_NE(text.find("Name.Typ: A\\x1B\\x9B.COM (MC"), std::string::npos) << text;
  EXPECT_NE(text.find(" in band\\x1B]0;x\\x07.wav\n"), std::string::npos) << text;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 || c == '\n') << static_cast<int>(b);
  }
  EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
}

}  // namespace
