// SPDX-License-Identifier: MIT
// Loading files of every layout into the tape image.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/common/tape_fixtures.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The magic the archives carry (and this program writes), and the form earlier versions wrote.
Bytes Magic() { return Bytes(TapeMagic.begin(), TapeMagic.end()); }
Bytes MagicOQ() { return Bytes(TapeMagicOQ.begin(), TapeMagicOQ.end()); }

// The first argument is taken by value, so the caller's bytes stay unchanged and calls can be
// nested.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Block(std::uint8_t number, Bytes data) {
  // Shorter data are filled up with zeros and longer data are cut, so the result is 129 bytes in
  // either case. Block(0xFF, {}) is a last block full of zeros.
  data.resize(128, 0);
  data.insert(data.begin(), number);
  return data;
}

// The round brackets matter: Bytes{n, value} would be a list of two bytes.
Bytes Filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

std::vector<int> BlockNumbers(const TKCBinaryFile& img) {
  std::vector<int> out;
  // Steps from block start to block start, where the number stands.
  for (std::size_t off = 0; off < img.size(); off += BlockSize) out.push_back(img[off]);
  return out;
}

// Keeps the warnings beside the image, since a file can load and still warn.
struct Loaded {
  TTape image;
  std::vector<std::string> warnings;
};

Loaded Build(const Bytes& data, const std::string& name) {
  Loaded out;
  // No file is read here. The plain name takes part in choosing the kind and in naming a dump,
  // while the path shows up in error texts.
  out.image = BuildTapeImage(data, name, "/pfad/" + name,
                             [&](const std::string& w) { out.warnings.push_back(w); });
  return out;
}

// ---------------------------------------------------------------------------
// Classification, completion, numbering and decoding, one case per kind of file.

struct LoadCase {
  const char* label;
  Bytes data;
  std::string fileName;
  TTapeSourceKind kind;
  std::string headerKind, name, ext;
  std::uint16_t aadr, eadr, sadr;
  // For MC this is a byte of the header, for BASIC the number of the first block.
  int firstBlock;
  // Left empty, the numbers are not compared.
  std::vector<int> blocks;
  // True asks for exactly one warning, false for none.
  bool warns = false;
  // The image must equal the input byte for byte, and the header texts and addresses above are
  // then not checked.
  bool keepsBytes = false;
};

std::vector<int> Range(int from, int to) {  // inclusive
  std::vector<int> v;
  // The counter is an int because a byte counter could never pass 255 and the loop would not end.
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> c;
  // Shared by many cases below. Those that change it work on a copy.
  const Bytes mcHead = McHeader("HELLO", "COM", 0x0300, 0x06E8, 0x0300);
  // The numbers 0, 1, 0xFF come from the file. The loader does not count the blocks of a tape file
  // anew.
  c.push_back({"tape file keeps stored blocks",
               Concat(Magic(), Concat(Block(0, mcHead), Concat(Block(1, Filled(128, 7)), Block(0xFF, {})))),
               "hello.tap", TTapeSourceKind::skTapeFile, "MC", "HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0,
               {0, 1, 0xFF}});
  // The 5 bytes start a third block, so the first of them, 0x11, stands where the block number is
  // expected.
  c.push_back({"tape file with 5 extra bytes warns and fills up",
               Concat(Concat(Magic(), Concat(Block(0, mcHead), Block(0xFF, {}))), Filled(5, 0x11)),
               "x.tap", TTapeSourceKind::skTapeFile, "MC", "HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0,
               {0, 0xFF, 0x11}, true});
  c.push_back({"tape file in the earlier form keeps stored blocks",
               Concat(MagicOQ(), Concat(Block(0, mcHead), Concat(Block(1, Filled(128, 7)), Block(0xFF, {})))),
               "hello.tap", TTapeSourceKind::skTapeFile, "MC", "HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0,
               {0, 1, 0xFF}});
  c.push_back({"tape file in the earlier form with 5 extra bytes warns",
               Concat(Concat(MagicOQ(), Concat(Block(0, mcHead), Block(0xFF, {}))), Filled(5, 0x11)),
               "x.tap", TTapeSourceKind::skTapeFile, "MC", "HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0,
               {0, 0xFF, 0x11}, true});
  {
    // Other letters where AF or OQ stand: no tape file; 274 bytes block-less, 0xC3 fails the name test.
    Bytes other = Concat(Magic(), Concat(Block(0, mcHead), Block(0xFF, {})));
    // Bytes 12 and 13 hold the two letters in which the magics may differ.
    other[12] = 'X';
    other[13] = 'Y';
    // The whole file, magic included, becomes the content of the dump. Its 274 bytes need three
    // blocks after the header block, hence 0, 1, 2, 0xFF, and EADR is 0x0300 + 0x0112 = 0x0412.
    c.push_back({"magic with other initials is classified by length", other, "x.tap", TTapeSourceKind::skMemoryDump,
                 "MC", "X", "TAP", 0x0300, static_cast<std::uint16_t>(0x0300 + 274), 0xFFFF, 0, {0, 1, 2, 0xFF}});
  }
  {
    Bytes broken = Concat(Magic(), Concat(Block(0, mcHead), Block(0xFF, {})));
    broken[1] = 'k';  // lower-case letter: no magic, 274 bytes are block-less, 0xC3 fails the name test
    c.push_back({"almost magic is classified by length", broken, "x.tap", TTapeSourceKind::skMemoryDump,
                 "MC", "X", "TAP", 0x0300, static_cast<std::uint16_t>(0x0300 + 274), 0xFFFF, 0, {0, 1, 2, 0xFF}});
  }
  // Ten bytes must not be compared with sixteen. The file matches the magic as far as it goes, but
  // is still a dump.
  c.push_back({"file shorter than the magic is a dump", Bytes(TapeMagic.begin(), TapeMagic.begin() + 10),
               "kurz.tap", TTapeSourceKind::skMemoryDump, "MC", "KURZ", "TAP", 0x0300, 0x030A, 0xFFFF, 0,
               {0, 0xFF}});
  {
    Bytes data = mcHead;  // data-only file of 129 blocks: a multiple of 129, taken as block image
    // 129 * 128 = 16512 bytes can be read as 129 blocks without numbers or as 128 blocks with
    // them. The length test comes first and decides for the latter, even though a good MC header
    // stands at the start.
    data.resize(129 * 128, 0x21);
    LoadCase lc{"data-only of 129 blocks is a block image", data, "gross.kcc", TTapeSourceKind::skBlockImage,
                "MC", "", "", 0, 0, 0, 0, {}};
    lc.keepsBytes = true;  // no header, no numbers: the first 129 bytes are decoded as they are
    c.push_back(lc);
  }
  // The block number 5 and the header's first block 9 differ on purpose: for MC the header byte is
  // what FirstBlock shows, and the stored number stays 5.
  c.push_back({"block image of one block", Block(0x05, McHeader("AB\0CD", "X", 1, 2, 3, 9)), "b.img",
               TTapeSourceKind::skBlockImage, "MC", "AB", "X", 1, 2, 3, 9, {5}});
  // 128 + 172 = 300 bytes make three blocks. MC data are counted from 0, and the last block gets
  // 0xFF whatever its place.
  c.push_back({"block-less MC data of 300 bytes",
               Concat(mcHead, Filled(172, 0xEE)), "hello.kcc", TTapeSourceKind::skBlockless, "MC", "HELLO",
               "COM", 0x0300, 0x06E8, 0x0300, 0, {0, 1, 0xFF}});
  {
    // The first two bytes are the program length, low byte first: 0x0010, so EADR is 0x0401 +
    // 0x0010 = 0x0411.
    Bytes prog = {0x10, 0x00};
    prog.resize(289, 0x41);
    // The prefix adds 11 bytes, three for the type and eight for the name: 289 + 11 = 300 bytes,
    // so three blocks. BASIC blocks are counted from 1, and the last one gets no 0xFF.
    c.push_back({"bare BASIC program gets its prefix", prog, "spiel.sss", TTapeSourceKind::skBlockless,
                 "BASIC", "SPIEL", "SSS", 0x0401, 0x0411, 0, 1, {1, 2, 3}});
    // The type now starts with B, so the marker is 0xC2 three times, which is not recognised as
    // BASIC. Read as MC, the marker and the A form the name, the blanks behind it leave the type
    // empty, and program bytes 0x41 land in the addresses.
    c.push_back({"bare BASIC with several full stops decodes as MC", prog, "a.b.sss",
                 TTapeSourceKind::skBlockless, "MC", "\xC2\xC2\xC2" "A", "", 0x4141, 0x4141, 0x4141, 0x41, {0, 1, 0xFF}});
  }
  {
    // The header alone makes this BASIC: the same bytes give the same result under .sss and .kcc.
    // 128 + 256 = 384 bytes make blocks 1 to 3.
    Bytes basic = Concat(BasicHeader(0xD3, "HI", 0x0100), Filled(256, 0x30));
    c.push_back({"BASIC data-only file is renumbered", basic, "hi.sss", TTapeSourceKind::skBlockless, "BASIC",
                 "HI", "SSS", 0x0401, 0x0501, 0, 1, {1, 2, 3}});
    c.push_back({"BASIC data-only file under another name", basic, "hi.kcc", TTapeSourceKind::skBlockless,
                 "BASIC", "HI", "SSS", 0x0401, 0x0501, 0, 1, {1, 2, 3}});
  }
  // A BASIC header has no field for the first block, so FirstBlock 5 comes from the number stored
  // in the tape file.
  c.push_back({"BASIC tape file keeps its numbers",
               Concat(Magic(), Concat(Block(5, BasicHeader(0xD3, "SPIEL", 0x10)), Block(0xFF, {}))), "s.tap",
               TTapeSourceKind::skTapeFile, "BASIC", "SPIEL", "SSS", 0x0401, 0x0411, 0, 5, {5, 0xFF}});
  // After the prefix, 0x42 is the low byte of the length and the fill supplies a zero as the high
  // byte: 0x0401 + 0x42 = 0x0443. Even a single BASIC block keeps number 1.
  c.push_back({"one byte in a .sss file becomes a BASIC block", {0x42}, "x.sss", TTapeSourceKind::skBlockless,
               "BASIC", "X", "SSS", 0x0401, 0x0401 + 0x42, 0, 1, {1}});
  c.push_back({"one byte elsewhere is a dump", {0x42}, "x.com", TTapeSourceKind::skMemoryDump, "MC", "X", "COM",
               0x0300, 0x0301, 0xFFFF, 0, {0, 0xFF}});
  {
    Bytes blanks = mcHead;
    blanks[5] = ' ';  // a blank in the name fails the name test
    // All 138 bytes count as content, the refused header included. A new header block goes in
    // front, so there are three blocks and EADR is 0x038A.
    c.push_back({"blank in a block-less name makes a dump", Concat(blanks, Filled(10, 1)), "prog.com",
                 TTapeSourceKind::skMemoryDump, "MC", "PROG", "COM", 0x0300, 0x0300 + 138, 0xFFFF, 0,
                 {0, 1, 0xFF}});
    Bytes high = mcHead;
    // Byte 10 is the last one of the type, so the name test covers the type as well.
    high[10] = 0x80;
    c.push_back({"byte 0x80 in a block-less name makes a dump", Concat(high, Filled(10, 1)), "prog.com",
                 TTapeSourceKind::skMemoryDump, "MC", "PROG", "COM", 0x0300, 0x0300 + 138, 0xFFFF, 0,
                 {0, 1, 0xFF}});
    Bytes del = mcHead;
    del[5] = 0x7F;  // 0x7F passes
    // Here the file's own header is used, so 138 bytes make two blocks instead of three.
    c.push_back({"0x7F passes the name test", Concat(del, Filled(10, 1)), "p.com", TTapeSourceKind::skBlockless,
                 "MC", "HELLO\x7F", "COM", 0x0300, 0x06E8, 0x0300, 0, {0, 0xFF}});
  }
  // 1000 bytes are 0x03E8, so EADR is 0x0300 + 0x03E8 = 0x06E8. They fill eight blocks, the last
  // one in part, behind the header block.
  c.push_back({"dump prog.bin", Filled(1000, 0xC9), "prog.bin", TTapeSourceKind::skMemoryDump, "MC", "PROG", "BIN",
               0x0300, 0x06E8, 0xFFFF, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0xFF}});
  // A name without a full stop gives neither name nor type, not a name without a type.
  c.push_back({"dump without full stop", Filled(20, 0xC9), "memory", TTapeSourceKind::skMemoryDump, "MC", "", "",
               0x0300, 0x0314, 0xFFFF, 0, {0, 0xFF}});
  c.push_back({"dump a.b.c", Filled(20, 0xC9), "a.b.c", TTapeSourceKind::skMemoryDump, "MC", "A", "B.C", 0x0300,
               0x0314, 0xFFFF, 0, {0, 0xFF}});
  c.push_back({"dump with a long name", Filled(20, 0xC9), "verylongname.bin", TTapeSourceKind::skMemoryDump, "MC",
               "VERYLONG", "BIN", 0x0300, 0x0314, 0xFFFF, 0, {0, 0xFF}});
  // 0x0300 + 0xFD00 is exactly 0x10000, so EADR wraps to 0. The dump just fits below the end of
  // memory and there is no warning; one byte more, in the next case, brings it.
  c.push_back({"dump of 0xFD00 bytes wraps EADR", Filled(0xFD00, 0xC9), "big.bin", TTapeSourceKind::skMemoryDump,
               "MC", "BIG", "BIN", 0x0300, 0x0000, 0xFFFF, 0, {}});
  c.push_back({"dump of 0xFD01 bytes, longer than the memory from 0300H, warns and wraps EADR", Filled(0xFD01, 0xC9),
               "big.bin", TTapeSourceKind::skMemoryDump, "MC", "BIG", "BIN", 0x0300, 0x0001, 0xFFFF, 0, {}, true});
  {
    Bytes data = McHeader("BIG", "COM", 0x1000, 0x9000, 0x1000);
    // 257 * 128 = 32896 is one more than 255 * 129, so this is no block image.
    data.resize(257 * 128, 0x55);
    std::vector<int> numbers = Range(0, 255);
    // A number is one byte, so block 255 carries 0xFF by counting. Block 256 would wrap to 0 but
    // is the last one and gets 0xFF too.
    numbers.push_back(0xFF);
    c.push_back({"257 blocks: block 255 and the last carry 0xFF", data, "big.kcc", TTapeSourceKind::skBlockless,
                 "MC", "BIG", "COM", 0x1000, 0x9000, 0x1000, 0, numbers});
  }
  return c;
}

TEST(Loader, LoadsEveryKindOfFile) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.label);
    const Loaded l = Build(c.data, c.fileName);
    const TTapeHeader& h = l.image.TapeHeader;
    EXPECT_EQ(l.image.SourceKind, c.kind);
    EXPECT_EQ(h.Kind, c.headerKind);
    EXPECT_EQ(l.image.TapeImage.size() % BlockSize, 0u);
    // Size counts the whole image with block numbers and fill, not the bytes of the file.
    EXPECT_EQ(h.Size, static_cast<std::int32_t>(l.image.TapeImage.size()));
    EXPECT_EQ(l.warnings.size(), c.warns ? 1u : 0u);
    if (c.keepsBytes) {
      EXPECT_EQ(l.image.TapeImage, TKCBinaryFile(c.data.begin(), c.data.end()));
      // The case with keepsBytes has only placeholder header values, so the checks below must be
      // skipped.
      continue;
    }
    EXPECT_EQ(h.Name, c.name);
    EXPECT_EQ(h.Ext, c.ext);
    EXPECT_EQ(h.AADR, c.aadr);
    EXPECT_EQ(h.EADR, c.eadr);
    EXPECT_EQ(h.SADR, c.sadr);
    EXPECT_EQ(h.FirstBlock, c.firstBlock);
    if (!c.blocks.empty()) {
      EXPECT_EQ(BlockNumbers(l.image.TapeImage), c.blocks);
    }
  }
}

TEST(Loader, TapeFileWithExtraBytesFillsTheLastBlock) {
  const Bytes blocks = Concat(Block(0, McHeader("A", "B", 0, 0, 0)), Block(0xFF, {}));
  const Loaded l = Build(Concat(Concat(Magic(), blocks), {1, 2, 3, 4, 5}), "a.tap");
  // The wrong length is a warning and not an error: the image is built all the same.
  ASSERT_EQ(l.warnings, std::vector<std::string>{"ungültiges OQ-Tape-Format (Länge stimmt nicht)"});
  ASSERT_EQ(l.image.TapeImage.size(), 3u * 129);
  // Image byte 258 is where the third block starts. The extra bytes begin right there, without a
  // number in front, and zeros follow.
  const Bytes last(l.image.TapeImage.begin() + 258, l.image.TapeImage.end());
  Bytes expected = {1, 2, 3, 4, 5};
  expected.resize(129, 0);
  EXPECT_EQ(last, expected);
}

TEST(Loader, MemoryDumpGetsAnMcHeaderBlock) {
  Bytes dump(1000);
  // The values start at 0x80, which fails the name test, and wrap after 0xFF. Neighbouring bytes
  // differ, so data moved by one place would be noticed.
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(0x80 + i);
  const Loaded l = Build(dump, "prog.bin");
  const TKCBinaryFile& img = l.image.TapeImage;
  // One header block and eight data blocks: 9 * 129 = 1161.
  ASSERT_EQ(img.size(), 1161u);
  Bytes header(128, 0);
  const Bytes start = {'P', 'R', 'O', 'G', 0, 0, 0, 0, 'B', 'I', 'N'};
  std::copy(start.begin(), start.end(), header.begin());
  header[16] = 3;
  // The addresses follow low byte first: load 0x0300, end 0x06E8 and start 0xFFFF. Offsets here
  // count from the data, one less than in the image.
  header[17] = 0x00; header[18] = 0x03;
  header[19] = 0xE8; header[20] = 0x06;
  header[21] = 0xFF; header[22] = 0xFF;
  EXPECT_EQ(Bytes(img.begin() + 1, img.begin() + 129), header);
  // The dump follows the header, cut into blocks; the last block is filled with zeros.
  EXPECT_EQ(img[129], 1);
  EXPECT_EQ(Bytes(img.begin() + 130, img.begin() + 258), Bytes(dump.begin(), dump.begin() + 128));
  EXPECT_EQ(img[8 * 129], 0xFF);
  // The header takes block 0, so image block 8 holds the dump from byte 7 * 128 = 896 on. The
  // remaining 104 bytes leave 24 for the zeros.
  EXPECT_EQ(img[8 * 129 + 1], dump[7 * 128]);
  EXPECT_EQ(img.back(), 0);
}

TEST(Loader, BareBasicProgramGetsItsPrefix) {
  Bytes prog = {0x10, 0x00};
  prog.resize(289, 0x41);
  const Loaded l = Build(prog, "spiel.sss");
  // The type is 'S' with the top bit set, three times, and the name is filled up with blanks to
  // eight bytes. The 0x10, 0x00 after it are the program's own first bytes, now standing in the
  // length field.
  const Bytes prefix = {0xD3, 0xD3, 0xD3, 'S', 'P', 'I', 'E', 'L', ' ', ' ', ' ', 0x10, 0x00};
  EXPECT_EQ(Bytes(l.image.TapeImage.begin() + 1, l.image.TapeImage.begin() + 14), prefix);
  EXPECT_EQ(l.image.TapeImage.size(), 3u * 129);
}

TEST(Loader, BareBasicWhoseLengthIsAMultipleOf129StaysUnnumbered) {
  // 258 is 2 * 129, and the kind is chosen by this length before the prefix is added.
  Bytes prog(258, 0x41);
  const Loaded l = Build(prog, "x.sss");
  EXPECT_EQ(l.image.SourceKind, TTapeSourceKind::skBlockImage);
  ASSERT_EQ(l.image.TapeImage.size(), 387u);  // 258 + 11, filled up to whole blocks
  // As a block image the data get no numbers, so the prefix starts at image byte 0 and not at byte
  // 1 as in the test above.
  const Bytes start = {0xD3, 0xD3, 0xD3, 'X', ' '};
  EXPECT_EQ(Bytes(l.image.TapeImage.begin(), l.image.TapeImage.begin() + 5), start);
}

// A marker is three equal bytes, with 0xD3 and 0xD9 accepted and their neighbours 0xD2 and 0xDA
// refused. The end address is 0x0401 plus the length, modulo 0x10000: 0xFFFF gives 0x0400.
TEST(Loader, BasicHeaderRecognition) {
  struct Case {
    std::uint8_t b0, b1, b2;
    std::uint16_t length;
    const char* kind;
    // nullptr marks the rows that read as MC, where just the kind is checked.
    const char* ext;
    std::uint16_t eadr;
  } cases[] = {
      {0xD3, 0xD3, 0xD3, 0x1000, "BASIC", "SSS", 0x1401},
      {0xD9, 0xD9, 0xD9, 0xFFFF, "BASIC", "YYY", 0x0400},
      {0xD3, 0xD3, 0xD4, 0, "MC", nullptr, 0},
      {0xD2, 0xD2, 0xD2, 0, "MC", nullptr, 0},
      {0xDA, 0xDA, 0xDA, 0, "MC", nullptr, 0},
  };
  for (const Case& c : cases) {
    // The casts to int are needed because a uint8_t would be printed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b0) << ' ' << int(c.b1) << ' ' << int(c.b2));
    Bytes data = BasicHeader(c.b0, "NAME", c.length);
    // Sets the second and third marker bytes one by one, so that an unequal marker can be tried.
    data[1] = c.b1;
    data[2] = c.b2;
    const Loaded l = Build(Block(0, data), "x.img");
    EXPECT_EQ(l.image.TapeHeader.Kind, c.kind);
    if (c.ext) {
      EXPECT_EQ(l.image.TapeHeader.Ext, c.ext);
      EXPECT_EQ(l.image.TapeHeader.Name, "NAME");
      EXPECT_EQ(l.image.TapeHeader.EADR, c.eadr);
    }
  }
}

// A NUL ends the text even if letters follow. Control bytes such as 0x01 and 0x1F are dropped
// along with the blanks at the end, while a blank between letters stays.
TEST(Loader, HeaderTextsStopAtNulAndLoseTrailingBlanks) {
  struct Case {
    Bytes nameBytes;
    std::string name;
  } cases[] = {
      {{'A', 'B', 0, 'C', 'D', 0, 0, 0}, "AB"},
      {{'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '}, "AB"},
      {{'A', ' ', 'B', 0x01, 0x1F, ' ', ' ', ' '}, "A B"},
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    Bytes data(128, 0);
    std::copy(c.nameBytes.begin(), c.nameBytes.end(), data.begin());
    // The type bytes are X, blank, NUL, so both rules apply to the type as well.
    data[8] = 'X'; data[9] = ' ';
    const Loaded l = Build(Block(0, data), "x.img");
    EXPECT_EQ(l.image.TapeHeader.Name, c.name);
    EXPECT_EQ(l.image.TapeHeader.Ext, "X");
  }
}

TEST(Loader, FilesWithoutDataAreRefused) {
  // A magic without blocks holds no more data than an empty file, so both must give the same
  // error.
  for (const Bytes& data : {Bytes{}, Magic()}) {
    try {
      Build(data, "leer.tap");
      FAIL() << "no error";
    } catch (const Exception& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), "Datei /pfad/leer.tap enthält keine Daten");
    }
  }
}

// ---------------------------------------------------------------------------
// LoadTapeImage on real files.

class LoadTapeImageTest : public testing::Test {
protected:
  // Loads a known image so that a failure can be seen to leave it alone.
  void LoadGood() {
    tape = LoadTapeImage(dir.Write("gut.kcc", Concat(McHeader("GUT", "COM", 0x300, 0x400, 0x300), Filled(10, 1))));
    good = tape.TapeImage;
    goodHeader = tape.TapeHeader;
    // Makes sure that a real image was loaded, as the comparisons after a failure would mean
    // little against an empty one.
    ASSERT_EQ(goodHeader.Name, "GUT");
  }

  void ExpectFailure(const std::string& path, const std::string& message, const TReadFunction& read = {}) {
    SCOPED_TRACE(path);
    try {
      // The loader throws before the assignment takes place, so tape must keep what LoadGood put
      // there.
      tape = LoadTapeImage(path, {}, read);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), message);
    }
    // Checked after each failure, which is why LoadGood has to run first.
    EXPECT_EQ(tape.TapeImage, good);
    EXPECT_EQ(tape.TapeHeader, goodHeader);
  }

  TempDir dir;
  TTape tape;
  TKCBinaryFile good;
  TTapeHeader goodHeader;
};

TEST_F(LoadTapeImageTest, ReplacesImageAndHeader) {
  LoadGood();
  tape = LoadTapeImage(dir.Write("zwei.bin", Filled(20, 0xC9)));
  EXPECT_EQ(tape.TapeHeader.Name, "ZWEI");
  // 20 bytes of dump need one block behind the header block.
  EXPECT_EQ(tape.TapeImage.size(), 2u * 129);
}

TEST_F(LoadTapeImageTest, FailedLoadsLeaveThePreviousImage) {
  LoadGood();
  const std::string missing = dir.File("fehlt.tap");
  ExpectFailure(missing, "Datei " + missing + " kann nicht geöffnet werden. Die Datei oder das Verzeichnis existiert nicht");
  ExpectFailure(dir.Path().string(), "Datei " + dir.Path().string() + " kann nicht geöffnet werden. Das ist ein Verzeichnis");
  const std::string empty = dir.Write("leer.kcc", {});
  ExpectFailure(empty, "Datei " + empty + " enthält keine Daten");

  const std::string fifo = dir.File("rohr");
  // Opening a pipe that has no writer can block, so the loader has to refuse it without waiting
  // for data.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ExpectFailure(fifo, "Datei " + fifo + " kann nicht geöffnet werden. Das ist keine gewöhnliche Datei");

  const std::string big = dir.File("gross.bin");
  // Truncating upwards makes the file one byte too large without writing its content.
  ASSERT_EQ(::truncate(dir.Write("gross.bin", {}).c_str(), MaxLoadSize + 1), 0);
  ExpectFailure(big, "Datei " + big + " ist zu groß");

  // Root may read a file whatever its mode, so the check would find no error there.
  if (::geteuid() != 0) {
    const std::string locked = dir.Write("gesperrt.tap", {1, 2, 3});
    ::chmod(locked.c_str(), 0);
    ExpectFailure(locked, "Datei " + locked + " kann nicht geöffnet werden. Zugriff verweigert");
  }
}

TEST_F(LoadTapeImageTest, ShortReadIsAnError) {
  LoadGood();
  const std::string path = dir.Write("kurz.kcc", Filled(500, 0x41));
  int calls = 0;
  // Stands in for read: the first call returns at most 100 of the 500 bytes, the next one reports
  // the end of the file. A short count by itself is normal for read; the end before all bytes have
  // arrived is the error.
  const TReadFunction shortRead = [&](int fd, void* buf, std::size_t n) -> ssize_t {
    if (calls++ == 0) return ::read(fd, buf, n < 100 ? n : 100);
    return 0;  // the file ends early
  };
  ExpectFailure(path, "Datei wurde nicht komplett gelesen", shortRead);
}

TEST_F(LoadTapeImageTest, ExactlyLimitSizedFileIsRead) {
  // The limit itself is allowed; the file is sparse so this stays cheap.
  const std::string path = dir.Write("grenze.bin", {});
  ASSERT_EQ(::truncate(path.c_str(), MaxLoadSize), 0);
  tape = LoadTapeImage(path);
  // The file reads as zeros, which hold no BASIC marker, so the header counts as MC.
  EXPECT_EQ(tape.TapeHeader.Kind, "MC");
  EXPECT_EQ(tape.TapeImage.size() % BlockSize, 0u);
}

TEST_F(LoadTapeImageTest, NonAsciiFileNamesBecomeLatin1) {
  tape = LoadTapeImage(dir.Write("müll.bin", Filled(20, 0xC9)));
  // Just the ASCII letters are upper-cased. The two UTF-8 bytes of ü become the one Latin-1 byte
  // 0xFC.
  EXPECT_EQ(tape.TapeHeader.Name, "M\xFCLL");  // ü stays ü (not upper-cased), one byte
  // For display the name goes back to UTF-8, so the ü has two bytes again.
  EXPECT_EQ(HeaderFileName(tape.TapeHeader), "MüLL.BIN");
}

}  // namespace
