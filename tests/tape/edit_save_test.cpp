// SPDX-License-Identifier: MIT
// Header edits and saving the image.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/file_io.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/common/tape_fixtures.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loads an image from bytes given as a file of the given name.
TTape LoadBytes(const TempDir& dir, const std::string& name, const Bytes& data) {
  // The bytes pass through a real file, so these tests take the whole loading path. The name
  // matters too, since the loader also goes by the file name.
  return LoadTapeImage(dir.Write(name, data));
}

// A file of 300 bytes whose first 128 are an MC header (HELLO.COM, start 0300).
Bytes McData(std::uint16_t aadr, std::uint16_t eadr) {
  Bytes d = McHeader("HELLO", "COM", aadr, eadr, 0x0300);
  // 300 is no multiple of 129, so the loader does not take the data for a block image. It cuts
  // them into 128 + 128 + 44 bytes and fills up the last block, which gives 3 * 129 = 387 image
  // bytes.
  d.resize(300, 0x33);
  return d;
}

// A file of 300 bytes that begins with a BASIC header (SPIEL, type SSS, 0x120 bytes).
Bytes BasicData() {
  Bytes d(300, 0x44);
  const Bytes h = BasicHeader(0xD3, "SPIEL", 0x0120);
  // Just the bytes before the program come from the header. The rest keeps 0x44, so an edit that
  // writes past the header fields shows up.
  std::copy_n(h.begin(), InData(TBasicHeaderLayout::Program), d.begin());
  return d;
}

Bytes HeaderData(const TTape& tape, std::size_t from, std::size_t to) {  // data bytes [from, to) of the header block
  // The + 1 steps over the block number, so data offset 17 is image byte 18. This holds inside the
  // first block, up to to = 128, since image byte 129 is the number of the next block.
  return Bytes(tape.TapeImage.begin() + 1 + static_cast<long>(from), tape.TapeImage.begin() + 1 + static_cast<long>(to));
}

// gtest builds a new fixture object for each test, so no edit carries over from one test to the
// next.
class HeaderEdits : public testing::Test {
protected:
  TempDir dir;
  TTape tape;
};

// The edit keeps the distance between the two addresses, here 0x06E8 - 0x0300 = 0x03E8, and counts
// modulo 0x10000: 0xFFFF + 0x03E8 gives 0x03E7. Longer texts keep their low 16 bits, so 12345
// becomes 0x2345. Leading zeros do not make a text too long, as the eleven digits of 00000000001
// show.
TEST_F(HeaderEdits, LoadAddressMovesTheEndAddress) {
  struct Case {
    const char* text;
    std::uint16_t aadr, eadr;
  } cases[] = {
      {"1000", 0x1000, 0x13E8}, {"FFFF", 0xFFFF, 0x03E7}, {"12345", 0x2345, 0x272D},
      {"FFFFFFFF", 0xFFFF, 0x03E7}, {"0300", 0x0300, 0x06E8}, {"300", 0x0300, 0x06E8},
      {"00000000001", 0x0001, 0x03E9}, {"abc", 0x0ABC, 0x0EA4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh load per case keeps a wrong end address from spoiling the cases after it.
    tape = LoadBytes(dir, "p.kcc", McData(0x0300, 0x06E8));
    SetLoadAddress(tape, c.text);
    EXPECT_EQ(tape.TapeHeader.AADR, c.aadr);
    EXPECT_EQ(tape.TapeHeader.EADR, c.eadr);
    // Both addresses are stored low byte first, AADR before EADR: 0x1000 and 0x13E8 become 00 10
    // E8 13.
    const Bytes expected = {static_cast<std::uint8_t>(c.aadr & 0xFF), static_cast<std::uint8_t>(c.aadr >> 8),
                            static_cast<std::uint8_t>(c.eadr & 0xFF), static_cast<std::uint8_t>(c.eadr >> 8)};
    EXPECT_EQ(HeaderData(tape, 17, 21), expected);
  }
}

TEST_F(HeaderEdits, InvalidAddressTextsChangeNothing) {
  tape = LoadBytes(dir, "p.kcc", McData(0x0300, 0x06E8));
  // The copies are taken once, before any edit, so a change left behind by one bad text is seen in
  // the later rounds as well.
  const TKCBinaryFile image = tape.TapeImage;
  const TTapeHeader header = tape.TapeHeader;
  // Blanks, signs, a 0x prefix and letters beyond F are refused. So are nine significant digits,
  // which no longer fit into 32 bits, while the eight of FFFFFFFF are accepted.
  for (const char* text : {"", " 300", "300 ", "-1", "+1", "0x300", "123456789", "G", "ÄB"}) {
    SCOPED_TRACE(text);
    // The two edits share one signature, so a single loop can run both through function pointers.
    for (auto edit : {&SetLoadAddress, &SetStartAddress}) {
      try {
        edit(tape, text);
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& e) {
        // The message puts a $ before the text and repeats the text as given, blanks included.
        EXPECT_EQ(e.what(), std::string("'$") + text + "' ist kein gültiger Integerwert");
      }
      EXPECT_EQ(tape.TapeImage, image);
      EXPECT_EQ(tape.TapeHeader, header);
    }
  }
}

TEST_F(HeaderEdits, StartAddress) {
  tape = LoadBytes(dir, "p.kcc", McData(0x0300, 0x06E8));
  // Lower-case digits count, and of 0x1ABCD the low 16 bits 0xABCD remain.
  SetStartAddress(tape, "1abcd");
  EXPECT_EQ(tape.TapeHeader.SADR, 0xABCD);
  EXPECT_EQ(HeaderData(tape, 21, 23), (Bytes{0xCD, 0xAB}));
  // A new start address moves no other address, unlike a new load address, which takes EADR along.
  EXPECT_EQ(tape.TapeHeader.AADR, 0x0300);
}

// The text is split at its first full stop, then cut to 8 and 3 characters: A.B.C.D gives A and
// B.C.D, which is cut to B.C. Without a full stop the type is COM on the MC tape and SSS on the
// BASIC one. Characters become Latin-1 bytes, and one that Latin-1 lacks, such as the euro sign,
// becomes '?'.
TEST_F(HeaderEdits, FileNameTexts) {
  struct Case {
    // Some literals are written in two pieces because a hex escape takes in every hex digit that
    // follows. "\xAEB" would be read as one escape, not as byte AE and the letter B.
    const char* text;
    bool basic;
    const char* name;
    const char* ext;
  } cases[] = {
      {"HELLO.COM", false, "HELLO", "COM"}, {"LONGERNAME.TXT", false, "LONGERNA", "TXT"},
      {"A.B.C.D", false, "A", "B.C"},       {".X", false, "", "X"},
      {"HELLO", false, "HELLO", "COM"},     {"HELLO", true, "HELLO", "SSS"},
      {"ÄRGER.ÖL", false, "\xC4RGER", "\xD6L"}, {"€URO.X", false, "?URO", "X"},
      // Broken UTF-8: each maximal ill-formed part is one '?'. An overlong full stop
      // splits nothing, an overlong NUL adds no NUL byte.
      {"A\xC0\xAE" "B.X", false, "A??B", "X"},   {"\xC0\x80" "Z", false, "??Z", "COM"},
      {"\xE0\x80\xAE" "1.X", false, "???1", "X"}, {"\xED\xA0\x80" "S.X", false, "???S", "X"},
      {"\xF4\x90\x80\x80.X", false, "????", "X"}, {"\xE2\x82" "A.X", false, "?A", "X"},
      {"\xF0\x9F\x98" "A.\xC3", false, "?A", "?"},
  };
  // The count of '?' follows the UTF-8 rules. E2 82 is a valid start that breaks off, so it is one
  // part and gives one '?'. In ED A0 80 the byte A0 may not follow ED, so each of the three bytes
  // stands alone and gives its own '?'.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tape = LoadBytes(dir, c.basic ? "s.sss" : "p.kcc", c.basic ? BasicData() : McData(0x300, 0x6E8));
    SetFileName(tape, c.text);
    EXPECT_EQ(tape.TapeHeader.Name, c.name);
    EXPECT_EQ(tape.TapeHeader.Ext, c.ext);
  }
}

TEST_F(HeaderEdits, HeaderBlockBytes) {
  tape = LoadBytes(dir, "s.sss", BasicData());
  SetFileName(tape, "HI.SSS");
  // A BASIC header starts with the type, each letter with its top bit set: 'S' is 0x53 and becomes
  // 0xD3. The name is filled up with blanks, and the length 0x0120 after it stays as it was.
  EXPECT_EQ(HeaderData(tape, 0, 13), (Bytes{0xD3, 0xD3, 0xD3, 'H', 'I', ' ', ' ', ' ', ' ', ' ', ' ', 0x20, 0x01}));
  SetLoadAddress(tape, "1000");  // a BASIC header holds no addresses
  SetStartAddress(tape, "2000");
  // The decoded header does take the new address, although the block has no place for it.
  EXPECT_EQ(tape.TapeHeader.AADR, 0x1000);
  const Bytes basic = BasicData();
  EXPECT_EQ(HeaderData(tape, 11, 128), Bytes(basic.begin() + 11, basic.begin() + 128));
  // The short type is filled up with blanks, which get the top bit as well: 0x20 becomes 0xA0. The
  // three marker bytes are now unequal.
  SetFileName(tape, "HI.S");
  EXPECT_EQ(HeaderData(tape, 0, 3), (Bytes{0xD3, 0xA0, 0xA0}));
  // Read back, that header no longer counts as BASIC.
  SaveTapeImage(tape, dir.File("back.tap"), TTapeLayout::tlTapeFile);
  tape = LoadTapeImage(dir.File("back.tap"));
  EXPECT_EQ(tape.TapeHeader.Kind, "MC");

  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  // Data bytes 0 to 10 hold the MC name and type, so everything from 11 on must survive a new
  // name.
  const Bytes before = HeaderData(tape, 11, 128);
  SetFileName(tape, "HI.CO");
  // An MC header is filled up with zeros, not blanks. The last 0 must overwrite the M of the old
  // COM, or the type would still read COM.
  EXPECT_EQ(HeaderData(tape, 0, 11), (Bytes{'H', 'I', 0, 0, 0, 0, 0, 0, 'C', 'O', 0}));
  EXPECT_EQ(HeaderData(tape, 11, 128), before);
}

// The tape here was never loaded, so there is no header block to write to. The edits must work on
// the decoded header alone and must not touch bytes of the empty image.
TEST_F(HeaderEdits, WithoutImageOnlyTheHeaderChanges) {
  SetFileName(tape, "HELLO");
  EXPECT_EQ(tape.TapeHeader.Ext, "COM");
  SetLoadAddress(tape, "1000");
  EXPECT_EQ(tape.TapeHeader.AADR, 0x1000);
  EXPECT_TRUE(tape.TapeImage.empty());
}

// Two tapes loaded and edited in turn end as each ends edited alone: an edit reaches
// its own tape only, a failed one neither.
TEST(TwoTapes, InterleavedEditsGiveTheSameBytesAsEachAlone) {
  // The three edit functions share one signature, so a plain function pointer and a text describe
  // any of them.
  struct Edit {
    void (*apply)(TTape&, const std::string&);
    const char* text;
  };
  struct Side {
    const char* file;
    Bytes data;
    std::vector<Edit> edits;
  };
  const Side sides[2] = {
      {"p.kcc", McData(0x0300, 0x06E8), {{SetFileName, "EINS.COM"}, {SetLoadAddress, "1000"}, {SetStartAddress, "1234"}}},
      {"s.sss", BasicData(), {{SetLoadAddress, "2000"}, {SetStartAddress, "kein"}, {SetFileName, "ZWEI"}}},
  };
  TempDir dir;
  // A refused text ends just its own edit, and the next one still runs. Other exceptions pass
  // through and fail the test.
  auto apply = [](TTape& tape, const Edit& edit) {
    try {
      edit.apply(tape, edit.text);
    } catch (const EConvertError&) {
    }
  };
  std::vector<TTape> alone;
  for (const Side& side : sides) {
    TTape tape = LoadBytes(dir, side.file, side.data);
    for (const Edit& edit : side.edits) apply(tape, edit);
    alone.push_back(tape);
  }
  // Both tapes are loaded before the first edit, so state shared between them would show as a
  // difference from the tapes edited alone.
  TTape both[2] = {LoadBytes(dir, sides[0].file, sides[0].data), LoadBytes(dir, sides[1].file, sides[1].data)};
  // Each side must list three edits, since the loop indexes them by step. The second step of the
  // BASIC side fails, because "kein" is no hexadecimal number.
  for (std::size_t step = 0; step < 3; ++step)
    for (int k : {0, 1}) apply(both[k], sides[k].edits[step]);
  for (int k : {0, 1}) {
    SCOPED_TRACE(sides[k].file);
    EXPECT_EQ(both[k].TapeImage, alone[static_cast<std::size_t>(k)].TapeImage);
    EXPECT_EQ(both[k].TapeHeader, alone[static_cast<std::size_t>(k)].TapeHeader);
  }
  // Equal results alone would also come from edits that do nothing, so the names prove that they
  // took effect. ZWEI is set after the failed edit.
  EXPECT_EQ(both[0].TapeHeader.Name, "EINS");
  EXPECT_EQ(both[1].TapeHeader.Name, "ZWEI");
}

// ---------------------------------------------------------------------------
// Saving.

class Saving : public testing::Test {
protected:
  TempDir dir;
  TTape tape;
};

TEST_F(Saving, BothLayoutsAndTheRoundTrip) {
  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  ASSERT_EQ(tape.TapeImage.size(), 387u);
  const TKCBinaryFile image = tape.TapeImage;

  SaveTapeImage(tape, dir.File("out.tap"), TTapeLayout::tlTapeFile);
  const Bytes tap = ReadBytes(dir.File("out.tap"));
  // 16 bytes of magic and 387 bytes of image make 403.
  ASSERT_EQ(tap.size(), 403u);
  EXPECT_EQ(Bytes(tap.begin(), tap.begin() + 16),
            (Bytes{0xC3, 0x4B, 0x43, 0x2D, 0x54, 0x41, 0x50, 0x45, 0x20, 0x62, 0x79, 0x20, 0x41, 0x46, 0x2E, 0x20}));
  EXPECT_EQ(Bytes(tap.begin() + 16, tap.end()), image);

  SaveTapeImage(tape, dir.File("out.kcc"), TTapeLayout::tlDataOnly);
  const Bytes kcc = ReadBytes(dir.File("out.kcc"));
  ASSERT_EQ(kcc.size(), 384u);
  // Data-only files drop the block numbers. For k = 1, file bytes 128 to 255 must equal image
  // bytes 130 to 257, with the number at 129 left out.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(Bytes(kcc.begin() + k * 128, kcc.begin() + (k + 1) * 128),
              Bytes(image.begin() + k * 129 + 1, image.begin() + (k + 1) * 129));

  const TTapeHeader header = tape.TapeHeader;
  // The data-only file has lost its numbers, yet the image comes back whole: 384 is no multiple of
  // 129, so the loader numbers the blocks anew as 0, 1, 0xFF.
  for (const char* name : {"out.tap", "out.kcc"}) {
    tape = LoadTapeImage(dir.File(name));
    EXPECT_EQ(tape.TapeImage, image) << name;
    EXPECT_EQ(tape.TapeHeader, header) << name;
  }
}

TEST_F(Saving, BasicDataOnlyReadsBackAsBasic) {
  tape = LoadBytes(dir, "spiel.sss", BasicData());
  const TTapeHeader header = tape.TapeHeader;
  SaveTapeImage(tape, dir.File("zurueck.sss"), TTapeLayout::tlDataOnly);
  tape = LoadTapeImage(dir.File("zurueck.sss"));
  EXPECT_EQ(tape.TapeHeader, header);
  // Blocks of a BASIC file without numbers are counted from 1, not from 0 as for MC.
  EXPECT_EQ(tape.TapeImage[0], 1);
}

// Without blocks a tape file is the magic alone and a data-only file has no bytes. Saving allows
// this, although the loader refuses both contents.
TEST_F(Saving, EmptyImage) {
  SaveTapeImage(tape, dir.File("leer.tap"), TTapeLayout::tlTapeFile);
  SaveTapeImage(tape, dir.File("leer.kcc"), TTapeLayout::tlDataOnly);
  EXPECT_EQ(ReadBytes(dir.File("leer.tap")), Bytes(TapeMagic.begin(), TapeMagic.end()));
  EXPECT_TRUE(ReadBytes(dir.File("leer.kcc")).empty());
}

TEST_F(Saving, CreateErrorsNameThePath) {
  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  const std::string noFolder = dir.File("fehlt/out.tap");
  try {
    SaveTapeImage(tape, noFolder, TTapeLayout::tlTapeFile);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), "Datei \"" + noFolder + "\" kann nicht erstellt werden. "
                        "Die Datei oder das Verzeichnis existiert nicht");
  }
  const std::string folder = dir.File("ordner");
  std::filesystem::create_directory(folder);
  try {
    SaveTapeImage(tape, folder, TTapeLayout::tlTapeFile);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), "Datei \"" + folder + "\" kann nicht erstellt werden. Das ist ein Verzeichnis");
  }
}

// A save that runs into a real write limit (RLIMIT_FSIZE, in a child process) must
// leave the old file as it was, remove its temporary file and report the failure.
TEST_F(Saving, FailedWriteKeepsTheOldFile) {
  Bytes big = McData(0x300, 0x6E8);
  // 20000 bytes lie well above the 4096 byte limit set below, so the write fails in either layout.
  big.resize(20000, 0x55);
  tape = LoadBytes(dir, "gross.kcc", big);
  for (TTapeLayout layout : {TTapeLayout::tlTapeFile, TTapeLayout::tlDataOnly}) {
    const std::string target = dir.Write("ziel.tap", {'a', 'l', 't'});
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    // The limit holds for a whole process, so it is set in a child and cannot disturb the other
    // tests. Failed checks in the child would not reach this process, so the child sends its error
    // text through the pipe.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeFd[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
      // child. The child leaves by _exit, so the destructors and exit handlers copied by fork do
      // not run there.
      rlimit lim{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      std::string message = "kein Fehler";
      try {
        SaveTapeImage(tape, target, layout);
      } catch (const Exception& e) {
        message = e.what();
      }
      (void)!::write(pipeFd[1], message.data(), message.size());
      ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string message;
    char buf[512];
    // The loop ends when the child has gone, but only because this process closed its own write
    // end first. Otherwise read would wait forever.
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that dies early sends no text and fails here, so its exit status needs no check.
    EXPECT_EQ(message, "Datei \"" + target + "\" konnte nicht geschrieben werden. Die Datei ist zu groß");
    EXPECT_EQ(ReadBytes(target), (Bytes{'a', 'l', 't'}));
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"gross.kcc", "ziel.tap"}));
  }
}

TEST_F(Saving, ReplacesAnExistingFileAndALeftOverTemporaryFile) {
  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  // The old file is longer than the new 384 bytes, so leftover old content would show in the size.
  const std::string target = dir.Write("ziel.kcc", Bytes(5000, 1));
  ::chmod(target.c_str(), 0640);
  dir.Write(std::string(SaveTempPrefix) + "x7Q2ab", Bytes(10, 9));  // left by a killed save
  SaveTapeImage(tape, target, TTapeLayout::tlDataOnly);
  EXPECT_EQ(ReadBytes(target).size(), 384u);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"p.kcc", "ziel.kcc"}));
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The replaced file keeps its permissions 0640; the mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Found by fuzzing: the clearing of left-overs took a file saved under a name of the
// temporary files' pattern for one and removed it right after saving it.
TEST_F(Saving, ClearingLeftOversKeepsAFileSavedUnderATemporaryName) {
  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  // The target itself starts with the prefix of the temporary files, so the name alone cannot tell
  // it from a left-over.
  const std::string target = dir.File(std::string(SaveTempPrefix) + "ab.out");
  SaveTapeImage(tape, target, TTapeLayout::tlTapeFile);
  EXPECT_EQ(ReadBytes(target).size(), TapeMagic.size() + 3 * BlockSize);
  SaveTapeImage(tape, target, TTapeLayout::tlDataOnly);  // over it: an existing file of that name
  EXPECT_EQ(ReadBytes(target).size(), 384u);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"p.kcc", std::string(SaveTempPrefix) + "ab.out"}));
}

// Clearing left-overs must pass by the temporary file of a save that is still writing.
TEST_F(Saving, LeftOversOfKilledSavesGoButARunningSaveKeepsItsFile) {
  tape = LoadBytes(dir, "p.kcc", McData(0x300, 0x6E8));
  // This object stands for a save in progress: its temporary file exists, but nothing has been
  // committed yet.
  TAtomicFile running(dir.File("a.bin"));
  running.Write("abc", 3);
  // Saving another file into the same folder sets off the clearing while the first save is still
  // open.
  SaveTapeImage(tape, dir.File("b.tap"), TTapeLayout::tlTapeFile);
  EXPECT_TRUE(std::filesystem::exists(running.TempPath()));
  running.Commit();
  EXPECT_EQ(ReadBytes(dir.File("a.bin")), (Bytes{'a', 'b', 'c'}));
  // After the commit the content stands under its final name, and no temporary file remains.
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"p.kcc", "a.bin", "b.tap"}));
}

}  // namespace
