// SPDX-License-Identifier: MIT
// Every field of the MC and BASIC header blocks, written and decoded at the offsets
// counted here by hand from the block's first byte (the block number): a guard of the
// layout tables that the writer and the decoder share.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tape/tape_image.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FieldCase {
  const char* label;
  bool basic;                                // a BASIC header block, else an MC one
  std::size_t offset;                        // counted by hand
  Bytes bytes;                               // what the field holds there
  bool written;                              // false: read only, never written back
  std::function<void(TTapeHeader&)> set;     // the header edit of the field
  std::function<bool(const TTapeHeader&)> decoded;  // the decoded header shows it
};

const std::vector<FieldCase>& Cases() {
  static const std::vector<FieldCase> cases = {
      {"MC name at 1..8", false, 1, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       true, [](TTapeHeader& h) { h.Name = "ABCDEFGH"; }, [](const TTapeHeader& h) { return h.Name == "ABCDEFGH"; }},
      {"MC type at 9..11", false, 9, {'X', 'Y', 'Z'},
       true, [](TTapeHeader& h) { h.Ext = "XYZ"; }, [](const TTapeHeader& h) { return h.Ext == "XYZ"; }},
      {"MC first block at 16 (read only)", false, 16, {0x05},
       false, [](TTapeHeader& h) { h.FirstBlock = 5; }, [](const TTapeHeader& h) { return h.FirstBlock == 5; }},
      {"MC AADR at 18..19", false, 18, {0x34, 0x12},
       true, [](TTapeHeader& h) { h.AADR = 0x1234; }, [](const TTapeHeader& h) { return h.AADR == 0x1234; }},
      {"MC EADR at 20..21", false, 20, {0x78, 0x56},
       true, [](TTapeHeader& h) { h.EADR = 0x5678; }, [](const TTapeHeader& h) { return h.EADR == 0x5678; }},
      {"MC SADR at 22..23", false, 22, {0xBC, 0x9A},
       true, [](TTapeHeader& h) { h.SADR = 0x9ABC; }, [](const TTapeHeader& h) { return h.SADR == 0x9ABC; }},
      {"BASIC type marker at 1..3", true, 1, {0xD7, 0xD7, 0xD7},
       true, [](TTapeHeader& h) { h.Ext = "WWW"; }, [](const TTapeHeader& h) { return h.Ext == "WWW"; }},
      {"BASIC name at 4..11", true, 4, {'S', 'P', 'I', 'E', 'L', 'X', 'Y', 'Z'},
       true, [](TTapeHeader& h) { h.Name = "SPIELXYZ"; }, [](const TTapeHeader& h) { return h.Name == "SPIELXYZ"; }},
      {"BASIC length at 12..13 (read only): end address 0401 + 0234", true, 12, {0x34, 0x02},
       false, [](TTapeHeader& h) { h.EADR = 0x0635; }, [](const TTapeHeader& h) { return h.AADR == 0x0401 && h.EADR == 0x0635; }},
  };
  return cases;
}

// A header block with nothing in its fields: all zero (MC), or the marker SSS, a blank
// name and length 0 (BASIC); the byte after the last field is set to see it kept.
TKCBinaryFile EmptyHeaderBlock(bool basic) {
  TKCBinaryFile block(BlockSize, 0);
  if (basic) {
    block[1] = block[2] = block[3] = 0xD3;
    for (std::size_t i = 4; i < 12; ++i) block[i] = ' ';
    block[14] = 0xEE;
  } else {
    block[24] = 0xEE;
  }
  return block;
}

TEST(HeaderFields, EveryFieldDecodesFromItsOffset) {
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TKCBinaryFile block = EmptyHeaderBlock(c.basic);
    EXPECT_FALSE(c.decoded(DecodeHeader(block))) << "the empty block must not already show the value";
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(c.offset));
    const TTapeHeader h = DecodeHeader(block);
    EXPECT_EQ(h.Kind, c.basic ? "BASIC" : "MC");
    EXPECT_TRUE(c.decoded(h));
  }
}

TEST(HeaderFields, EveryWrittenFieldLandsAtItsOffsetAndNothingElseMoves) {
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TTape tape;
    tape.TapeImage = EmptyHeaderBlock(c.basic);
    tape.TapeHeader = DecodeHeader(tape.TapeImage);
    TKCBinaryFile expected = tape.TapeImage;
    c.set(tape.TapeHeader);
    ASSERT_TRUE(c.decoded(tape.TapeHeader));
    if (c.written) std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    UpdateHeaderBlock(tape);
    EXPECT_EQ(tape.TapeImage, expected);
  }
}

}  // namespace
