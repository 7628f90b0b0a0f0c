// SPDX-License-Identifier: MIT
// A file's content as lines: BASIC listings (tokens, typed text, the chain of lines),
// disassemblies, texts, the hex view, and the marks of damaged blocks in a file as read.
#include <gtest/gtest.h>

#include <sstream>

#include "content/tape_content.h"
#include "tests/content/programs.h"

namespace bandlauf {
namespace {

// Goes through FormatContentLine for listing lines, notes and byte rows alike, so comparing the
// whole vector also checks damage marks and the order of the lines.
std::vector<std::string> Shown(const TContent& c) {
  std::vector<std::string> lines;
  for (const TContentLine& l : c.Lines) lines.push_back(FormatContentLine(l));
  return lines;
}

// Takes the tape as built, with no block states. Tests of damage marks go through AsRead and
// FileContent instead.
TContent ContentOf(const TTape& tape, bool hex = false) { return FileContent(ContentSourceOf(tape), hex); }

// Every keyword but those after which the text is typed (DATA, REM, !), in the order of
// their bytes from 80H, as the machine lists them.
constexpr const char* Keywords =
    "END FOR NEXT INPUT DIM READ LET GOTO RUN IF RESTORE GOSUB RETURN STOP OUT ON NULL WAIT DEF POKE DOKE "
    "AUTO LINES CLS WIDTH BYE CALL PRINT CONT LIST CLEAR CLOAD CSAVE NEW TAB( TO FN SPC( THEN NOT STEP + - * / ^ "
    "AND OR > = < SGN INT ABS USR FRE INP POS SQR RND LN EXP COS SIN TAN ATN PEEK DEEK PI LEN STR$ VAL ASC "
    "CHR$ LEFT$ RIGHT$ MID$ LOAD TRON TROFF EDIT ELSE INKEY$ JOYST STRING$ INSTR RENUM DELETE PAUSE BEEP "
    "WINDOW BORDER INK PAPER AT PSET LINE CIRCLE PAINT LABEL SIZE ZERO HOME GCLS SCALE SCREEN POINT XPOS YPOS";

TEST(BasicListing, EveryTokenIsSpeltOutAsTheMachineListsIt) {
  std::vector<std::uint8_t> text;
  for (int b = 0x80; b <= 0xF2; ++b) {
    // 83H, 8EH and 9CH are DATA, REM and !, which would turn the tokens after them into typed text
    // shown as «..». E5H, EBH and F1H have no keyword, so Keywords has no entry to match them.
    if (b == 0x83 || b == 0x8E || b == 0x9C || b == 0xE5 || b == 0xEB || b == 0xF1) continue;
    if (!text.empty()) text.push_back(':');
    text.push_back(static_cast<std::uint8_t>(b));
  }
  // No keyword contains a blank, so swapping blanks for colons gives exactly the text built above:
  // one token, a colon, the next token.
  std::string expected = Keywords;
  for (char& c : expected)
    if (c == ' ') c = ':';
  const TContent c = ContentOf(BasicTape(BasicProgram({{10, text}})));
  EXPECT_EQ(c.View, TContentView::cvBasic);
  EXPECT_EQ(Shown(c), std::vector<std::string>{"10 " + expected});
}

// One line's stored text and its listing. Text leaves out the closing 00, which BasicProgram adds,
// and Shown leaves out the line number. Name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct TListingCase {
  const char* Name;
  std::vector<std::uint8_t> Text;
  std::string Shown;
};

class BasicLineText : public testing::TestWithParam<TListingCase> {};

TEST_P(BasicLineText, IsShownAsTyped) {
  const TContent c = ContentOf(BasicTape(BasicProgram({{1234, GetParam().Text}})));
  ASSERT_EQ(c.Lines.size(), 1u);
  EXPECT_EQ(FormatContentLine(c.Lines[0]), "1234 " + GetParam().Shown);
}

// The cases fix where tokens stop being spelt out. Between quotes 88H is «88», while ACH after the
// closing quote is + again. After REM or ! the typed text runs to the line's end, colons included.
// After DATA it ends at a colon, but not at one between quotes, so the 9EH behind the second colon
// is PRINT again.
INSTANTIATE_TEST_SUITE_P(
    Cases, BasicLineText,
    testing::Values(
        TListingCase{"Quotes", {0x9E, '"', 'A', 0x88, 'B', '"', 0xAC, '"', ':', 0xA1, '"'},
                     "PRINT\"A«88»B\"+\":«A1»\""},
        TListingCase{"Rem", {0x8E, ' ', '"', 0x88, ':', 0x9E, 0x07}, "REM \"«88»:«9E»«07»"},
        TListingCase{"RemShort", {'A', '=', '1', ':', 0x9C, 'X', 0xB4, '"'}, "A=1:!X«B4»\""},
        TListingCase{"DataUpToTheColon", {0x83, '1', 0x88, ',', '"', ':', 0x9E, '"', ':', 0x9E, 'X'},
                     "DATA1«88»,\":«9E»\":PRINTX"},
        TListingCase{"ControlAndGraphicCharacters", {0x9E, '"', 0x01, 0x7F, 0xFF, '"', 0x1B}, "PRINT\"«01»«7F»«FF»\"«1B»"},
        TListingCase{"BytesNoKeywordHas", {0xE5, 0xEB, 0xF1, 0xF3, 0xF4, 0xFE}, "«E5»«EB»«F1»«F3»«F4»«FE»"},
        TListingCase{"Empty", {}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// BasicTape's header holds the marker, name and length but no load address, so 2C01H can be found
// only from the line addresses stored in the program.
TEST(BasicListing, AProgramSavedFrom2C01ListsFromThere) {
  const TContent c = ContentOf(BasicTape(BasicProgram({{10, {0x99}}, {20, {0x9E, '1'}}}, 0x2C01)));
  EXPECT_EQ(Shown(c), (std::vector<std::string>{"10 CLS", "20 PRINT1"}));
  EXPECT_EQ(c.Lines[0].Address, 0x2C01);
  EXPECT_EQ(c.Lines[1].Address, 0x2C01 + 6);
}

TEST(BasicListing, ABrokenChainEndsTheListingWithANoteAndTheRestAsBytes) {
  std::vector<std::uint8_t> program = BasicProgram({{10, {0x99}}, {20, {0x9E, '1'}}, {30, {0x80}}});
  program[6] = 0x55;  // line 20's "next line" no longer points behind it
  const TContent c = ContentOf(BasicTape(program));
  ASSERT_EQ(c.Lines.size(), 3u);
  EXPECT_EQ(FormatContentLine(c.Lines[0]), "10 CLS");
  EXPECT_EQ(c.Lines[1].Kind, TContentLineKind::lkNote);
  EXPECT_EQ(c.Lines[1].Text, "Die Kette der Zeilenadressen bricht bei 0407H ab (nächste Zeile bei 0455H); ab hier folgen die Bytes:");
  EXPECT_EQ(FormatContentLine(c.Lines[2]),
            "0407  55 04 14 00 9E 31 00 14 04 1E 00 80 00 00 00     U....1.........");
}

TEST(BasicListing, BytesAfterTheEndUpToTheDeclaredLengthFollowAsBytes) {
  // The two extra bytes lie behind the closing 00 00 but count in the length BasicTape writes into
  // the header. The program proper takes 8 bytes from 0401H, so they start at 0409H.
  std::vector<std::uint8_t> program = BasicProgram({{10, {0x99}}}) + std::vector<std::uint8_t>{0xC9, 0x00};
  const TContent c = ContentOf(BasicTape(program));
  EXPECT_EQ(Shown(c), (std::vector<std::string>{"10 CLS", "Nach dem Programmende folgen bis zur Länge im Kopfblock noch 2 Bytes:",
                                                "0409  C9 00                                            .."}));
}

// The file as read from tape, block index damaged in state.
TFoundFile AsRead(const TTape& tape, std::size_t damaged, TBlockState state) {
  // The blocks keep the tape's own bytes, so a bad or disputed block differs in its state alone
  // unless the test changes its bytes too. An index past the last block leaves them all good.
  TFoundFile f;
  f.Header = tape.TapeHeader;
  f.HeaderGood = true;
  for (std::int32_t i = 0; i < BlockCount(tape.TapeImage); ++i) {
    TFileBlock b;
    std::copy_n(tape.TapeImage.begin() + i * BlockSize, BlockSize, b.Read.Bytes.begin());
    b.State = static_cast<std::size_t>(i) == damaged ? state : TBlockState::bsGood;
    // A missing block keeps its number in byte 0 and loses its data, so marks can still name the
    // block.
    if (b.State == TBlockState::bsMissing) std::fill(b.Read.Bytes.begin() + 1, b.Read.Bytes.end(), 0);
    f.Blocks.push_back(b);
  }
  return f;
}

// Twelve lines of 28 bytes over three blocks: lines 0-3 in the header block (115
// program bytes), 4 across into block 02, 5-7 in it, 8 across into block 03.
TEST(BasicListing, ABadBlockInTheMiddleMarksExactlyTheLinesItHolds) {
  const TTape tape = BasicTape(LinesOf28Bytes(12));
  ASSERT_EQ(BlockCount(tape.TapeImage), 3);
  const TContent c = FileContent(ContentSourceOf(AsRead(tape, 1, TBlockState::bsBad)));
  ASSERT_EQ(c.Lines.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const bool touched = i >= 4 && i <= 8;
    EXPECT_EQ(DamageText(c.Lines[i]), touched ? "aus fehlerhaftem Block 02" : "");
  }
  EXPECT_EQ(FormatContentLine(c.Lines[4]), "50 PRINT\"ABCDEFGHIJKLMNOPQRST\"  ← aus fehlerhaftem Block 02");
}

TEST(BasicListing, AMissingBlockBreaksTheChainAndMarksTheBytesItLeftOut) {
  const TContent c = FileContent(ContentSourceOf(AsRead(BasicTape(LinesOf28Bytes(12)), 1, TBlockState::bsMissing)));
  ASSERT_GE(c.Lines.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(c.Lines[i].Kind, TContentLineKind::lkBasicLine);
  EXPECT_EQ(c.Lines[4].Kind, TContentLineKind::lkNote);
  // The first row starts at the break, with 3 bytes from the good header block and 13 from the
  // missing one. The mark names just the missing block.
  EXPECT_EQ(DamageText(c.Lines[5]), "aus fehlendem Block 02");
  EXPECT_EQ(DamageText(c.Lines.back()), "");  // the last bytes lie in block 03
}

// A block read is zero after its fault: a 0000 there is lost bytes, not the program's end.
TEST(BasicListing, ZerosOfABadBlockBeforeTheDeclaredLengthAreNoProgramEnd) {
  TFoundFile f = AsRead(BasicTape(LinesOf28Bytes(12)), 1, TBlockState::bsBad);
  // Line 60 begins at program byte 140, 25 bytes into block 02: its bytes from there on lost.
  std::fill(f.Blocks[1].Read.Bytes.begin() + 1 + 25, f.Blocks[1].Read.Bytes.end(), 0);
  const TContent c = FileContent(ContentSourceOf(f));
  ASSERT_GT(c.Lines.size(), 6u);
  EXPECT_EQ(FormatContentLine(c.Lines[4]), "50 PRINT\"ABCDEFGHIJKLMNOPQRST\"  ← aus fehlerhaftem Block 02");
  EXPECT_EQ(FormatContentLine(c.Lines[5]),
            "Die Kette der Zeilenadressen bricht bei 048DH ab (nächste Zeile bei 0000H); ab hier folgen die Bytes:"
            "  ← aus fehlerhaftem Block 02");
  EXPECT_EQ(c.Lines[6].Kind, TContentLineKind::lkBytes);
}

TEST(Disassembly, InstructionsFromTheLoadAddressWithTheStartMarked) {
  const TContent c = ContentOf(McTape({0x3E, 0x01, 0xCD, 0x34, 0x12, 0x18, 0xFE, 0xC9}, 0x0300, 0x0300));
  ASSERT_EQ(c.View, TContentView::cvMachine);
  // JR is shown with its target, not its distance: FEH is -2, counted from the next instruction at
  // 0307H, which gives 0305H.
  EXPECT_EQ(Shown(c), (std::vector<std::string>{"0300  3E 01         LD A,#01  ← Start", "0302  CD 34 12      CALL #1234",
                                                "0305  18 FE         JR #0305", "0307  C9            RET"}));
}

TEST(Disassembly, AStartInsideAnInstructionAndACutLastOneAreShownAsBytes) {
  const TContent c = ContentOf(McTape({0x3E, 0x01, 0xCD, 0x34, 0x12, 0x21, 0x00}, 0x1000, 0x1001));
  // Decoding starts afresh at the start address. 3E would take 01 as its operand, so it stands
  // alone as DB and 01 CD 34 becomes an instruction of its own. At the end, 21 needs two operand
  // bytes and has one.
  EXPECT_EQ(Shown(c), (std::vector<std::string>{"1000  3E            DB #3E", "1001  01 CD 34      LD BC,#34CD  ← Start",
                                                "1004  12            LD (DE),A", "1005  21 00         DB #21,#00"}));
}

TEST(TextView, ATextFileIsShownLineByLineUpToItsEnd) {
  // 1AH ends the text, so the 41H behind it must not appear as an A. The loop below gives the same
  // bytes a COM type, which shows that the content can make a file a text whatever its type says.
  const std::vector<std::uint8_t> text = Chars("HALLO\r\nWELT\x07\r\n\r\nENDE") + std::vector<std::uint8_t>{0x1A, 0x41};
  for (const char* ext : {"TXT", "COM"}) {
    SCOPED_TRACE(ext);
    const TContent c = ContentOf(McTape(text, 0x3000, 0x3000, "BRIEF", ext));
    EXPECT_EQ(c.View, TContentView::cvText);
    EXPECT_EQ(Shown(c), (std::vector<std::string>{"HALLO", "WELT«07»", "", "ENDE"}));
  }
  // Code with many printable bytes (loads between registers) stays code, as does code
  // whose first zero byte comes early (LD HL,3000H: "!" and 00).
  EXPECT_EQ(ContentOf(McTape(Chars("xAGQ") + std::vector<std::uint8_t>{0xC9}, 0x3000, 0x3000)).View,
            TContentView::cvMachine);
  std::vector<std::uint8_t> code = {0x21, 0x00, 0x30};
  // Adds 297 bytes of 7EH, the printable "~", so 299 of the 300 bytes are printable and the zero
  // in second place is what speaks for code.
  code.resize(300, 0x7E);
  EXPECT_EQ(ContentOf(McTape(code, 0x3000, 0x3000)).View, TContentView::cvMachine);
}

TEST(HexView, EveryFileInRowsOfSixteenWithItsCharacters) {
  // Asking for hex overrides the BASIC view. The program takes 20 bytes: 4 for link and number, 13
  // characters, the closing 00 and the final 00 00, hence a full row and one of four.
  const TContent c = ContentOf(BasicTape(BasicProgram({{10, Chars("A=12345678901")}})), true);
  EXPECT_EQ(c.View, TContentView::cvHex);
  EXPECT_EQ(Shown(c), (std::vector<std::string>{"0401  13 04 0A 00 41 3D 31 32 33 34 35 36 37 38 39 30  ....A=1234567890",
                                                "0411  31 00 00 00                                      1..."}));
  const TContent code = ContentOf(McTape(std::vector<std::uint8_t>(20, 0xC9), 0x0300, 0x0300), true);
  // 20 bytes make two rows, the second at 0300H plus 16. More rows would mean that the filling of
  // the last tape block was shown as well.
  ASSERT_EQ(code.Lines.size(), 2u);
  EXPECT_EQ(code.Lines[1].Address, 0x0310);
}

TEST(ContentJson, CarriesEachLinesBlocksAndVerdicts) {
  const TContent c = FileContent(ContentSourceOf(AsRead(BasicTape(LinesOf28Bytes(12)), 1, TBlockState::bsDisputed)));
  const std::string json = ContentJson(c).dump();
  // The searches match the dumped text literally, so they also depend on its having no blanks and,
  // for the block entry, on "number" coming right before "state".
  EXPECT_NE(json.find(R"("view":"basic")"), std::string::npos);
  EXPECT_NE(json.find(R"({"number":2,"state":"disputed"})"), std::string::npos);
  EXPECT_NE(json.find(R"("damage":"aus strittigem Block 02")"), std::string::npos);
  EXPECT_NE(json.find(R"("lineNumber":50)"), std::string::npos);
}

}  // namespace
}  // namespace bandlauf
