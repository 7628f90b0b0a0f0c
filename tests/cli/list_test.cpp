// SPDX-License-Identifier: MIT
// bandlauf-cli list: a tape image's content as the core gives it, as text and JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/tape_content.h"
#include "tests/cli/run_cli.h"
#include "tests/content/programs.h"

using namespace bandlauf;

namespace {

// Both sides of the comparison start from this one tape: the command reads the encoded file,
// CoreLines the TTape itself.
std::string Written(const TempDir& dir, const TTape& tape, const std::string& name) {
  return dir.Write(name, EncodeTapeFile(tape.TapeImage, TTapeLayout::tlTapeFile));
}

// Ends each line, the last included, with a newline, so the result can be compared with the
// command's whole output.
std::string CoreLines(const TTape& tape, bool hex) {
  std::string out;
  for (const TContentLine& l : FileContent(ContentSourceOf(tape), hex).Lines) out += FormatContentLine(l) + "\n";
  return out;
}

TEST(CliList, PrintsTheListingTheCodeAndTheHexViewAsTheCoreGivesThem) {
  TempDir dir;
  // Outside quotes 99H lists as the keyword CLS; inside the string 9EH and 01H must appear as
  // their hex codes, «9E» and «01».
  const TTape basic = BasicTape(BasicProgram({{10, {0x99}}, {20, Chars("A$=") + std::vector<std::uint8_t>{'"', 0x9E, 0x01, '"'}}}));
  const TTape code = McTape({0x3E, 0x01, 0xC9}, 0x0300, 0x0300);
  struct TCase {
    const TTape* Tape;
    const char* Option;
    std::string Expected;
  };
  // In the hex view 3EH is shown as the character > and the bytes 01H and C9H as dots.
  for (const TCase& c : {TCase{&basic, "", "10 CLS\n20 A$=\"«9E»«01»\"\n"},
                         TCase{&code, "", "0300  3E 01         LD A,#01  ← Start\n0302  C9            RET\n"},
                         TCase{&code, " --hex", "0300  3E 01 C9" + std::string(41, ' ') + ">..\n"}}) {
    const std::string path = Written(dir, *c.Tape, "prog.tap");
    const Result r = Cli("list" + std::string(c.Option) + " " + path, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.Expected);
    // The fixed text above catches a changed core rendering, which this comparison alone would
    // miss because both sides would change together.
    EXPECT_EQ(r.out, CoreLines(*c.Tape, std::string(c.Option) == " --hex"));
  }
}

TEST(CliList, JsonGivesEachLineWithItsBlocks) {
  TempDir dir;
  const Result r = Cli("list --json " + Example("zaehler.sss"), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["view"], "basic");
  // Stops here on a wrong count, since indexing a const JSON array past its end is undefined.
  ASSERT_EQ(j["lines"].size(), 3u);
  EXPECT_EQ(j["lines"][0]["shown"], "10 FOR I=1TO5");
  EXPECT_EQ(j["lines"][0]["lineNumber"], 10);
  EXPECT_EQ(j["lines"][2]["blocks"], nlohmann::json::parse(R"([{"number":1,"state":"good"}])"));
}

TEST(CliList, WantsExactlyOneFile) {
  TempDir dir;
  const Result r = Cli("list", dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("list erwartet genau eine Datei"), std::string::npos);
}

}  // namespace
