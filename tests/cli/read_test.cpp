// SPDX-License-Identifier: MIT
// bandlauf-cli read: the JSON report's shape, exit codes, and recordings that can't be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/read.h"
#include "tests/cli/run_cli.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// One tape read twice: an ok BASIC file, and an MC file with a bad, a disputed and a
// missing block.
TReadReport WornRun(const TempDir& dir) {
  TReadReport run;
  const TKCBinaryFile tape = Concat({McImage("SPIEL.COM", 6 * BlockDataSize), BasicImage("LISTE", 100)});
  run.Recordings = {{"erste.wav", ReadBlocksOf(tape)}, {"zweite.wav", ReadBlocksOf(tape)}};
  for (TRecording& r : run.Recordings) {
    Damage(r.Blocks[2]);
    r.Blocks.erase(r.Blocks.begin() + 5);
  }
  Alter(run.Recordings[1].Blocks[3]);
  std::ostringstream err;
  WriteFoundFiles(run, dir.Path().string(), err);
  EXPECT_EQ(err.str(), "");
  return run;
}

TEST(ReadJson, FieldsAsDocumented) {
  TempDir dir;
  const TReadReport run = WornRun(dir);
  const nlohmann::json j = nlohmann::json::parse(ReadJson(run).dump());
  ASSERT_EQ(j.size(), 2u);
  ASSERT_EQ(j.at("files").size(), 2u);
  const nlohmann::json& mc = j["files"][0];
  std::vector<std::string> keys;
  const nlohmann::ordered_json ordered = ReadJson(run);
  for (const auto& [key, value] : ordered["files"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"path", "name", "ext", "kind", "timing", "complete", "ok", "missing", "parts",
                                      "blocks", "copies"}));
  EXPECT_EQ(mc["path"], dir.File("SPIEL.COM.tap"));
  EXPECT_EQ(mc["name"], "SPIEL");
  EXPECT_EQ(mc["ext"], "COM");
  EXPECT_EQ(mc["kind"], "MC");
  EXPECT_EQ(mc["timing"], "Z9001");
  EXPECT_EQ(mc["complete"], false);
  EXPECT_EQ(mc["ok"], false);
  EXPECT_EQ(mc["missing"], nlohmann::json::array({5}));
  EXPECT_EQ(mc["parts"], nlohmann::json::parse(R"([{"firstBlock":0,"blocks":7,"firstNumber":0,"header":true}])"));
  EXPECT_EQ(mc["blocks"][2]["part"], 0);
  ASSERT_EQ(mc["blocks"].size(), 6u);  // the missing block is in "missing" only
  const nlohmann::json& bad = mc["blocks"][2];
  EXPECT_EQ(bad["number"], 2);
  EXPECT_EQ(bad["recording"], "erste.wav");
  EXPECT_TRUE(bad["start"].is_number_float());
  EXPECT_NEAR(bad["start"].get<double>(), run.Recordings[0].Blocks[2].Start, 0.5e-6);  // whole microseconds
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["disputed"], false);
  EXPECT_EQ(bad["sumRead"], run.Recordings[0].Blocks[2].SumRead);
  EXPECT_EQ(bad["sumComputed"], run.Recordings[0].Blocks[2].SumComputed);
  EXPECT_NE(bad["sumRead"], bad["sumComputed"]);
  // What every view of a reading draws: the place, the verdict, how the copy was made
  // and, for a bad block, why and where.
  EXPECT_EQ(bad["recordingIndex"], 0);
  EXPECT_EQ(bad["state"], "bad");
  EXPECT_EQ(bad["made"], "read");
  EXPECT_EQ(bad["fault"], "sum");
  EXPECT_NEAR(bad["faultAt"].get<double>(), run.Recordings[0].Blocks[2].DataStart, 0.5e-6);
  EXPECT_FALSE(mc["blocks"][4].contains("fault"));
  EXPECT_EQ(mc["blocks"][3]["state"], "disputed");
  EXPECT_EQ(mc["copies"].size(), 2u);
  EXPECT_EQ(mc["copies"][1]["recordingIndex"], 1);
  ASSERT_EQ(j["recordings"].size(), 2u);
  EXPECT_EQ(j["recordings"][1]["path"], "zweite.wav");
  EXPECT_EQ(j["recordings"][1]["blocksRead"], run.Recordings[1].Blocks.size());
  EXPECT_FALSE(j["recordings"][0].contains("overview"));
  EXPECT_EQ(mc["blocks"][3]["disputed"], true);
  EXPECT_EQ(mc["blocks"][3]["ok"], false);
  EXPECT_EQ(mc["blocks"][4]["ok"], true);
  EXPECT_EQ(mc["blocks"][5]["number"], 255);
  const nlohmann::json& basic = j["files"][1];
  EXPECT_EQ(basic["kind"], "BASIC");
  EXPECT_EQ(basic["ext"], "SSS");
  EXPECT_EQ(basic["ok"], true);
  EXPECT_EQ(basic["missing"], nlohmann::json::array());
  EXPECT_EQ(ReadExitCode(run), 1);
}

// A recording that could not be read to its end is listed under "warnings" with the
// text of its warning; without such recordings the field is left out.
TEST(ReadJson, WarningsForRecordingsWithAFaultOnly) {
  TempDir dir;
  TReadReport run;
  run.Recordings = {{"gut.wav", ReadBlocksOf(McImage("GUT.COM", 300))},
                    {"kaputt.flac", {}, false, TRecordingFault{9.04, "Die Daten sind beschädigt.", 9.04, 12.5}},
                    {"kaputt.flac", {}}};  // its second channel
  std::ostringstream err;
  WriteFoundFiles(run, dir.Path().string(), err);
  const nlohmann::json j = nlohmann::json::parse(ReadJson(run).dump());
  EXPECT_EQ(j["warnings"],
            nlohmann::json::array({"Aufnahme kaputt.flac: ab 0:09.0 bis zum Ende bei 0:12.5 nicht lesbar. Die Daten sind beschädigt."}));
  run.Recordings[1].Fault.reset();
  EXPECT_FALSE(nlohmann::json::parse(ReadJson(run).dump()).contains("warnings"));
}

TEST(ReadExitCode, OkOnlyWhenFilesWereFoundAllOkAndNothingFailed) {
  TempDir dir;
  TReadReport run;
  run.Recordings = {{"gut.wav", ReadBlocksOf(McImage("GUT.COM", 300))}};
  std::ostringstream err;
  WriteFoundFiles(run, dir.Path().string(), err);
  EXPECT_EQ(ReadExitCode(run), 0);
  run.Failures = 1;  // another recording could not be read
  EXPECT_EQ(ReadExitCode(run), 1);
  EXPECT_EQ(ReadExitCode(TReadReport{}), 1);
}

// A file that can't be written is reported; the other files are still written.
TEST(WriteFoundFiles, FolderGoneIsReportedPerFile) {
  TempDir dir;
  TReadReport run;
  run.Recordings = {{"a.wav", ReadBlocksOf(McImage("A.COM", 300))}};
  std::ostringstream err;
  WriteFoundFiles(run, dir.File("weg"), err);
  EXPECT_EQ(run.Failures, 1);
  EXPECT_NE(err.str().find("bandlauf-cli: Datei \"" + dir.File("weg") + "/A.COM.tap\" kann nicht erstellt werden."),
            std::string::npos)
      << err.str();
}

TEST(ReadCli, UsageErrors) {
  TempDir dir;
  for (const std::string& args : std::vector<std::string>{"read", "read a.wav", "read -o " + dir.File("aus"),
                                                          "read a.wav -o", "read a.wav -o aus --wav x"}) {
    const Result r = Cli(args, dir);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err.find("\nHilfe: bandlauf-cli --help\n"), std::string::npos) << args;
    EXPECT_EQ(r.err.find("Aufruf: bandlauf-cli"), std::string::npos) << args;
  }
}

// A file that is no audio is named in a German message; the other recordings are read;
// nothing found gives exit code 1 and an empty report.
TEST(ReadCli, NoAudioIsNamedAndTheOthersAreRead) {
  TempDir dir;
  const std::string text = dir.Write("notiz.txt", {'k', 'e', 'i', 'n', ' ', 't', 'o', 'n'});
  ASSERT_EQ(std::system(("sox -n -r 22050 -b 16 " + dir.File("still.wav") + " trim 0 1").c_str()), 0);
  const Result r = Cli("read " + text + " " + dir.File("still.wav") + " -o " + dir.File("neu/aus") + " --json", dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bandlauf-cli: Datei \"" + text + "\" ist keine lesbare Tonaufnahme."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Keine Datei gefunden."), std::string::npos) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["files"], nlohmann::json::array());
  ASSERT_EQ(j["recordings"].size(), 1u);  // what was read, though nothing was found
  EXPECT_EQ(j["recordings"][0]["path"], dir.File("still.wav"));
  EXPECT_EQ(j["recordings"][0]["samples"], 22050);
  EXPECT_EQ(j["recordings"][0]["blocksRead"], 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("neu/aus")));
}

// The whole way: a tape of two files as the encoder's WAV, read back into exact tape
// files.
TEST(ReadCli, RoundTripThroughTheEncodersWavGivesEveryFileExact) {
  TempDir dir;
  const std::vector<TKCBinaryFile> files = {McImage("EINS.COM", 700), BasicImage("ZWEI", 300)};
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  for (int timing = 0; timing < 4; ++timing) {
    SCOPED_TRACE(timing);
    const std::string wav = dir.File("band" + std::to_string(timing) + ".wav");
    const std::string out = dir.File("aus" + std::to_string(timing));
    ASSERT_EQ(Cli("wav " + tap + " " + wav + " --timing " + std::to_string(timing), dir).exitCode, 0);
    const Result r = Cli("read " + wav + " -o " + out + " --json", dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> names = {"EINS.COM.tap", "ZWEI.SSS.tap"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(ReadBytes(out + "/" + names[i]), TapeFileOf({files[i]})) << names[i];
    }
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["files"][0]["timing"], timing == 1 ? "Z9001-Turbo (2x)" : "Z9001");
  }
}

// Tape files numbered as the archives number them come back whole from their signal: a
// BASIC program 01 ... FF as one file, and a loader with the part it reads itself
// (00 01 FF, then 01 02 03 FF) as one file of two parts, exit 0.
TEST(ReadCli, ArchiveNumberingComesBackAsOneFile) {
  TKCBinaryFile basic = Numbered(BasicImage("SPIEL", TBasicHeaderLayout::Program.Width + 4 * BlockDataSize),
                                 TNumbering::nFromOneLastFF);
  TKCBinaryFile loader = Numbered(McImage("LADER.COM", 2 * BlockDataSize), TNumbering::nFromZeroLastFF);
  const TKCBinaryFile part = HeaderlessPart(4, 9);
  loader.insert(loader.end(), part.begin(), part.end());
  const struct {
    const char* Name;
    TKCBinaryFile Image;
    const char* Written;
    const char* PartLine;
  } rows[] = {
      {"spiel", basic, "SPIEL.SSS.tap", nullptr},
      {"lader", loader, "LADER.COM.tap", "  Teil 2 ohne eigenen Kopfblock: Block 01 bis FF (4 Blöcke)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    TempDir dir;
    const std::string tap = dir.Write(std::string(r.Name) + ".tap", TapeFileOf({r.Image}));
    const std::string wav = dir.File("band.wav");
    ASSERT_EQ(Cli("wav " + tap + " " + wav, dir).exitCode, 0);
    const Result res = Cli("read " + wav + " -o " + dir.File("aus") + " --json", dir);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_EQ(ReadBytes(dir.File("aus/") + r.Written), ReadBytes(tap));
    const nlohmann::json j = nlohmann::json::parse(res.out);
    ASSERT_EQ(j["files"].size(), 1u) << res.err;
    EXPECT_EQ(j["files"][0]["ok"], true);
    EXPECT_EQ(j["files"][0]["parts"].size(), r.PartLine ? 2u : 1u);
    EXPECT_NE(res.err.find("1 Datei gefunden, 1 in Ordnung."), std::string::npos) << res.err;
    if (r.PartLine) {
      EXPECT_NE(res.err.find(r.PartLine), std::string::npos) << res.err;
      EXPECT_EQ(j["files"][0]["parts"][1], nlohmann::json::parse(R"({"firstBlock":3,"blocks":4,"firstNumber":1,"header":false})"));
      EXPECT_EQ(j["files"][0]["blocks"][3]["part"], 1);
    }
  }
}

// Writes a tape of the given images as the encoder's WAV file; returns its path.
std::string EncodedRecording(const TempDir& dir, const std::string& name, const TKCBinaryFile& images) {
  const std::string tap = dir.Write(name + ".tap", TapeFileOf({images}));
  const std::string wav = dir.File(name);
  EXPECT_EQ(Cli("wav " + tap + " '" + wav + "'", dir).exitCode, 0);
  return wav;
}

// Under a file size limit (ulimit -f) the big file fails with its reason and no
// temporary file, the small one after it is still written, and neither the summary nor
// the JSON report claims the big one was written. Before, SIGXFSZ killed the program.
TEST(ReadCli, FileSizeLimitFailsOneFileAndTheOthersAreStillWritten) {
  TempDir dir;
  const TKCBinaryFile big = McImage("GROSS.COM", 20 * BlockDataSize);  // 2.7 KB as a tape file
  const TKCBinaryFile small = McImage("KLEIN.COM", 300);              // 0.5 KB
  const std::string wav = EncodedRecording(dir, "band.wav", Concat({big, small}));
  const std::string out = dir.File("aus");
  const Result r = Shell("prlimit --fsize=1024 CLI read " + wav + " -o " + out + " --json", dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string failure =
      "Datei \"" + out + "/GROSS.COM.tap\" konnte nicht geschrieben werden. Die Datei ist zu groß";
  EXPECT_NE(r.err.find("bandlauf-cli: " + failure + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nicht geschrieben: " + failure + "\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("2 Dateien gefunden, 1 in Ordnung, 1 nicht geschrieben.\n")) << r.err;
  EXPECT_EQ(ReadBytes(out + "/KLEIN.COM.tap"), TapeFileOf({small}));
  std::set<std::string> names;  // no temporary file is left
  for (const auto& e : std::filesystem::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"KLEIN.COM.tap"}));
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["files"].size(), 2u);
  EXPECT_TRUE(j["files"][0]["path"].is_null());
  EXPECT_EQ(j["files"][0]["error"], failure);
  EXPECT_EQ(j["files"][0]["name"], "GROSS");
  EXPECT_EQ(j["files"][1]["path"], out + "/KLEIN.COM.tap");
  EXPECT_FALSE(j["files"][1].contains("error"));
}

// Paths that are no UTF-8 (Latin-1 names of a recording and of the folder): the JSON is
// printed and valid, shows each such byte as U+FFFD and gives the exact bytes beside it.
TEST(ReadCli, JsonWithLatin1PathsIsValidAndKeepsTheBytes) {
  TempDir dir;
  const std::string wav = EncodedRecording(dir, "aufnahme-\xE9.wav", McImage("EINS.COM", 300));
  const std::string out = dir.File("gr\xFC\xDF" "e");
  const Result r = Cli("read '" + wav + "' -o '" + out + "' --json", dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);  // throws on invalid UTF-8
  const nlohmann::json& file = j.at("files").at(0);
  const std::string path = out + "/EINS.COM.tap";
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(file["path"], dir.File("gr" + fffd + fffd + "e/EINS.COM.tap"));
  EXPECT_EQ(file["pathBytes"], std::vector<std::uint8_t>(path.begin(), path.end()));
  EXPECT_EQ(ReadBytes(path).size(), TapeMagic.size() + 4 * BlockSize);
  const nlohmann::json& block = file["blocks"].at(0);
  EXPECT_EQ(block["recording"], dir.File("aufnahme-" + fffd + ".wav"));
  EXPECT_EQ(block["recordingBytes"], std::vector<std::uint8_t>(wav.begin(), wav.end()));
  // A name that is UTF-8 has no second field.
  const Result plain = Cli("read " + EncodedRecording(dir, "b.wav", McImage("B.COM", 300)) + " -o " +
                               dir.File("b") + " --json", dir);
  const nlohmann::json p = nlohmann::json::parse(plain.out);
  EXPECT_FALSE(p["files"][0].contains("pathBytes"));
  EXPECT_FALSE(p["files"][0]["blocks"][0].contains("recordingBytes"));
}

}  // namespace

namespace {

// Tapes whose headers disagree with their blocks, made the way a user makes them: `tap`
// of a data-only file, `wav`, `read` (also of the WAV resampled to 44.1 kHz 16-bit): the
// tape file comes back exactly, complete and ok, and nothing else with it.
TEST(ReadCli, HeaderThatDisagreesWithTheBlocksComesBackAsWritten) {
  // Data bytes of an MC header: name, type, then AADR, EADR and SADR at their places.
  auto header = [](std::uint16_t aadr, std::uint16_t eadr) {
    std::vector<std::uint8_t> h(BlockDataSize, 0);
    const std::string name("KURZ\0\0\0\0COM", 11);  // filled with NUL: passes the name test
    std::copy(name.begin(), name.end(), h.begin() + static_cast<std::ptrdiff_t>(InData(TMcHeaderLayout::Name)));
    for (const auto& [field, value] : {std::pair{TMcHeaderLayout::AADR, aadr}, std::pair{TMcHeaderLayout::EADR, eadr},
                                       std::pair{TMcHeaderLayout::SADR, aadr}}) {
      h[InData(field)] = static_cast<std::uint8_t>(value & 0xFF);
      h[InData(field) + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return h;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    std::size_t dataBlocks;
  } cases[] = {
      {"says 9 blocks, has 3", header(0x0300, 0x06E8), 2},
      {"says 2 blocks, has 7", header(0x0300, 0x0380), 6},
      {"says 492 blocks", header(0x1234, 0xFFFF), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::uint8_t> data = c.header;
    for (std::size_t i = 0; i < c.dataBlocks * BlockDataSize; ++i) data.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    const std::string tap = dir.File("kurz.tap");
    ASSERT_EQ(Cli("tap " + dir.Write("kurz.kcc", data) + " " + tap, dir).exitCode, 0);
    const std::string wav22 = dir.File("band.wav"), wav44 = dir.File("band44.wav");
    ASSERT_EQ(Cli("wav " + tap + " " + wav22, dir).exitCode, 0);
    ASSERT_EQ(std::system(("sox -R " + wav22 + " -r 44100 -b 16 " + wav44).c_str()), 0);
    for (const std::string& wav : {wav22, wav44}) {
      SCOPED_TRACE(wav);
      const std::string out = wav + ".aus";
      const Result r = Cli("read " + wav + " -o " + out, dir);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("1 Datei gefunden, 1 in Ordnung."), std::string::npos) << r.err;
      EXPECT_EQ(ReadBytes(out + "/KURZ.COM.tap"), ReadBytes(tap));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 1);
    }
  }
}

}  // namespace

// Read on many threads, in pieces, several recordings at once: the same files, the same
// summary and the same JSON as on one (a mono recording of four minutes, a stereo one
// with a weaker right channel, the same resampled to 48 kHz), on five threads and on two.
TEST(ReadCli, ManyThreadsGiveTheSameBytesAsOne) {
  TempDir dir;
  std::vector<TKCBinaryFile> files;
  for (int i = 0; i < 4; ++i) files.push_back(McImage("TEIL" + std::to_string(i) + ".COM", 8000 + 300 * i));
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  const std::string mono = dir.File("mono.wav"), stereo = dir.File("stereo.wav"), fast = dir.File("48k.wav");
  ASSERT_EQ(Cli("wav " + tap + " " + mono, dir).exitCode, 0);
  ASSERT_EQ(std::system(("sox " + mono + " -b 16 " + dir.File("weak.wav") + " vol -0.3").c_str()), 0);
  ASSERT_EQ(std::system(("sox -M " + mono + " " + dir.File("weak.wav") + " -b 16 " + stereo).c_str()), 0);
  ASSERT_EQ(std::system(("sox " + stereo + " -r 48000 " + fast).c_str()), 0);
  const std::string recordings = mono + " " + stereo + " " + fast;
  const Result one = Cli("read " + recordings + " -o " + dir.File("eins") + " -j 1 --json", dir);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(nlohmann::json::parse(one.out)["files"].size(), files.size());  // merged across the recordings
  // On two threads the decoding is held back to a window shorter than the recordings,
  // and the samples read are given back on the way: no wait without end, nothing lost.
  for (const char* jobs : {"5", "2"}) {
    SCOPED_TRACE(jobs);
    const std::string folder = dir.File(std::string("viele") + jobs);
    std::filesystem::remove_all(folder);
    const Result many = Cli("read " + recordings + " -o " + folder + " -j " + jobs + " --json", dir);
    EXPECT_EQ(many.exitCode, 0) << many.err;
    // The folder's name apart.
    const auto inOne = [&](std::string text) {
      for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), dir.File("eins"));
      return text;
    };
    EXPECT_EQ(inOne(many.err), one.err);
    EXPECT_EQ(inOne(many.out), one.out);
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("eins")))
      EXPECT_EQ(ReadBytes(folder + "/" + entry.path().filename().string()), ReadBytes(entry.path().string()))
          << entry.path();
  }
}
