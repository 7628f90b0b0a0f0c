// SPDX-License-Identifier: MIT
// A save that the loader would not open as the same program is found before it is
// written: name, type, kind and layout against what a real save and load give back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/reopen_check.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/common/tape_fixtures.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

// Goes through the loader, so the header is decoded from the image just as after opening a tape
// file.
TTape TapeOf(const TKCBinaryFile& image) { return BuildTapeImage(TapeFileOf({image}), "a.tap", "a.tap", {}); }

// What the window shows of a header: kind, name.type and, for MC, the addresses.
std::vector<std::string> Shown(const TTapeHeader& h) {
  std::vector<std::string> shown = {h.Kind, HeaderFileName(h)};
  // BASIC addresses are left out, so two BASIC headers count as equal when kind and name agree.
  if (KindOf(h) == TFileKind::fkMC)
    shown.insert(shown.end(), {std::to_string(h.AADR), std::to_string(h.EADR), std::to_string(h.SADR)});
  return shown;
}

struct ReopenCase {
  const char* label;
  TFileKind kind;
  std::string nameDotType;  // as typed into "Dateiname.Typ" (UTF-8)
  TTapeLayout layout;
  std::string fileName;     // the name saved under
  std::string reason;       // a part of the reason given; empty: no warning
};

std::vector<ReopenCase> Cases() {
  using enum TFileKind;
  using enum TTapeLayout;
  // Blanks and bytes from 0x80 on matter for MC data without blocks, where the loader tests the
  // name; a tape file is known by its magic. Ó is D3H in Latin-1, so three of them look like the
  // BASIC marker SSS. R and Z lie just outside the marker range, at D2H and DAH.
  return {
      {"MC as tape file", fkMC, "HELLO.COM", tlTapeFile, "a.tap", ""},
      {"MC data only", fkMC, "HELLO.COM", tlDataOnly, "a.kcc", ""},
      {"MC with a blank, tape file", fkMC, "MY PROG.COM", tlTapeFile, "a.tap", ""},
      {"MC with a blank, data only", fkMC, "MY PROG.COM", tlDataOnly, "a.kcc", "der Name enthält ein Leerzeichen"},
      {"MC with a blank in the type, data only", fkMC, "PROG.C M", tlDataOnly, "a.com",
       "der Typ enthält ein Leerzeichen"},
      {"MC with Ö, data only", fkMC, "GRÖßE.COM", tlDataOnly, "a.kcc", "der Name enthält „Ö“ (D6H)"},
      {"MC with Ö, tape file", fkMC, "GRÖßE.COM", tlTapeFile, "a.tap", ""},
      {"MC with 0x7F, data only", fkMC, "A\x7F.COM", tlDataOnly, "a.kcc", ""},
      {"MC as .sss", fkMC, "HELLO.COM", tlDataOnly, "a.sss", "Endung .sss"},
      {"MC tape file named .sss", fkMC, "HELLO.COM", tlTapeFile, "a.SSS", "Endung .sss"},
      {"MC whose name begins like a BASIC marker", fkMC, "ÓÓÓ.COM", tlTapeFile, "a.tap",
       "beginnt wie die Typkennung"},
      {"BASIC as tape file", fkBasic, "SPIEL.SSS", tlTapeFile, "a.tap", ""},
      {"BASIC as .sss", fkBasic, "SPIEL.SSS", tlDataOnly, "a.sss", ""},
      {"BASIC as .kcc", fkBasic, "SPIEL.SSS", tlDataOnly, "a.kcc", ""},
      {"BASIC with a blank, data only", fkBasic, "MY PROG.SSS", tlDataOnly, "a.sss", ""},
      {"BASIC type YYY", fkBasic, "SPIEL.YYY", tlTapeFile, "a.tap", ""},
      {"BASIC type ZZZ, tape file", fkBasic, "SPIEL.ZZZ", tlTapeFile, "a.tap", "von S bis Y"},
      {"BASIC type RRR, data only", fkBasic, "SPIEL.RRR", tlDataOnly, "a.sss", "von S bis Y"},
      {"BASIC type COM, data only .kcc", fkBasic, "SPIEL.COM", tlDataOnly, "a.kcc", "von S bis Y"},
      {"BASIC type STU, mixed letters", fkBasic, "SPIEL.STU", tlTapeFile, "a.tap", "von S bis Y"},
      {"BASIC type SS, too short", fkBasic, "SPIEL.SS", tlTapeFile, "a.tap", "von S bis Y"},
  };
}

TEST(ReopenCheck, WarnsExactlyWhenTheReopenedHeaderDiffers) {
  // All cases share this directory and reuse names such as a.tap, so each file must be loaded
  // before the next case saves over it.
  const TempDir dir;
  for (const ReopenCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TTape tape = TapeOf(c.kind == TFileKind::fkBasic ? BasicImage("SPIEL", 300) : McImage("HELLO.COM", 600));
    ASSERT_EQ(KindOf(tape.TapeHeader), c.kind);
    // The name is changed before saving, so the file and the prediction both start from the same
    // edited header.
    SetFileName(tape, c.nameDotType);
    const std::string path = dir.File(c.fileName);
    SaveTapeImage(tape, path, c.layout);
    const TTape reopened = LoadTapeImage(path);

    // The prediction uses the tape, the layout and the bare file name; it is not given the
    // reopened tape.
    const std::string problem = ReopenProblem(tape, c.layout, c.fileName);
    // Works both ways: a warning without a difference fails just like a difference without a
    // warning.
    EXPECT_EQ(problem.empty(), Shown(reopened.TapeHeader) == Shown(tape.TapeHeader)) << problem;
    if (c.reason.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
      // The reason is a fragment without a full stop, which the warning builds into its sentence.
      EXPECT_EQ(ReopenWarning(tape, problem),
                "Die Datei wird beim Öffnen nicht als Programm „" + HeaderFileName(tape.TapeHeader) +
                    "“ erkannt: " + problem + ".");
    }
  }
}

// Data without block numbers whose length is a multiple of 129 is taken for blocks.
TEST(ReopenCheck, DataOnlyOf129BlocksWarns) {
  // 128 data blocks and the header block make 129. Saved without numbers they take 129 * 128 =
  // 16512 bytes, which is also 128 blocks of 129.
  const TTape tape = TapeOf(McImage("HELLO.COM", 128 * 128));
  ASSERT_EQ(BlockCount(tape.TapeImage), 129);
  EXPECT_NE(ReopenProblem(tape, TTapeLayout::tlDataOnly, "a.kcc").find("Blockabbild"), std::string::npos);
  // The same image passes as a tape file, because the magic settles the kind before the length
  // matters.
  EXPECT_EQ(ReopenProblem(tape, TTapeLayout::tlTapeFile, "a.tap"), "");
}

}  // namespace
