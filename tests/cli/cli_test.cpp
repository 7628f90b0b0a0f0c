// The command-line companion, run as a real program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "tape/tape_image.h"
#include "tests/common/temp_dir.h"

namespace {

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs bandlauf-cli with the given arguments (already quoted for the shell).
Result Cli(const std::string& args, const TempDir& dir) {
  const std::string errFile = dir.File("stderr.txt");
  const std::string cmd = std::string(BANDLAUF_CLI) + " " + args + " 2>" + errFile;
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = ReadBytes(errFile);
  r.err.assign(err.begin(), err.end());
  return r;
}

std::string Example(const char* name) { return std::string(BANDLAUF_EXAMPLES) + "/" + name; }

TEST(Cli, InfoAsTextAndJson) {
  TempDir dir;
  const Result text = Cli("info " + Example("speicher.bin"), dir);
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out,
            "Art:          MC\n"
            "Name.Typ:     SPEICHER.BIN\n"
            "AADR:         0300\n"
            "EADR:         0452\n"
            "SADR:         FFFF\n"
            "Erster Block: 0\n"
            "Größe:        516 Bytes\n"
            "Blöcke:       4\n"
            "Blocknummern: 00 01 02 FF\n");

  const Result json = Cli("info --json " + Example("zaehler.sss"), dir);
  EXPECT_EQ(json.exitCode, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"kind":"BASIC","name":"ZAEHLER","ext":"SSS","aadr":"0401",
      "eadr":"0427","sadr":"0000","firstBlock":1,"size":129,"blocks":[1]})"));
}

TEST(Cli, SavesBothLayoutsWithHeaderEdits) {
  TempDir dir;
  const std::string tap = dir.File("neu.tap");
  Result r = Cli("tap " + Example("hallo.kcc") + " " + tap + " --name GRUSS.KC --aadr 1000 --sadr=1000", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  LoadTapeImage(tap);
  EXPECT_EQ(TapeHeader.Name, "GRUSS");
  EXPECT_EQ(TapeHeader.Ext, "KC");
  EXPECT_EQ(TapeHeader.AADR, 0x1000);
  EXPECT_EQ(TapeHeader.EADR, 0x1025);
  EXPECT_EQ(TapeHeader.SADR, 0x1000);

  const std::string kcc = dir.File("neu.kcc");
  r = Cli("kcc " + tap + " " + kcc, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TKCBinaryFile image = TapeImage;
  EXPECT_EQ(ReadBytes(kcc).size(), 256u);
  LoadTapeImage(kcc);
  EXPECT_EQ(TapeImage, image);
}

TEST(Cli, ErrorsWarningsAndExitCodes) {
  TempDir dir;
  struct Case {
    std::string args;
    int exitCode;
    std::string errPart;
  } cases[] = {
      {"", 2, "Aufruf: bandlauf-cli"},
      {"--help", 0, ""},
      {"info", 2, "info erwartet genau eine Datei"},
      {"zaubern x", 2, "unbekannter Befehl zaubern"},
      {"tap " + Example("hallo.tap") + " x --farbe rot", 2, "unbekannte Option --farbe"},
      {"tap " + Example("hallo.tap") + " x --name", 2, "Option --name erwartet einen Wert"},
      {"info " + dir.File("fehlt.tap"), 1,
       "Datei " + dir.File("fehlt.tap") + " kann nicht geöffnet werden. Die Datei oder das Verzeichnis existiert nicht"},
      {"tap " + Example("hallo.tap") + " " + dir.File("x.tap") + " --aadr 0x300", 1,
       "'$0x300' ist kein gültiger Integerwert"},
      {"kcc " + Example("hallo.tap") + " " + dir.File("fehlt/x.kcc"), 1, "kann nicht erstellt werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Cli(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  EXPECT_NE(Cli("--help", dir).out.find("Aufruf: bandlauf-cli"), std::string::npos);

  // A warning goes to stderr and the command still succeeds.
  std::vector<std::uint8_t> odd = ReadBytes(Example("hallo.tap"));
  odd.push_back(0x42);
  const Result w = Cli("info " + dir.Write("schief.tap", odd), dir);
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(w.err, "bandlauf-cli: Warnung: ungültiges OQ-Tape-Format (Länge stimmt nicht)\n");
}

}  // namespace
