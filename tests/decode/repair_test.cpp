// SPDX-License-Identifier: MIT
// Bytes with their evidence, and what the evidence allows: waves framed into bytes, a
// block mended by its sum, a block built from several damaged copies, and where neither
// may happen.
#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "decode/block_assembler.h"
#include "decode/block_repair.h"
#include "decode/byte_framer.h"
#include "report/read_report.h"
#include "merge/tape_files.h"
#include "tests/decode/decode_test_util.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// ---------------------------------------------------------------------------------
// Waves into bytes.

// Waves as text: '0' and '1' bit waves, 'S' a separator, all clear; 'z' and 'o' a 0 and
// a 1 just off a boundary (margin 0.05); 'L' a separator too long for one (margin 0.15,
// a wave went into it); 'B' the byte loses its framing (a slipped half wave); 'C' the
// signal breaks off.
struct TFramerCase {
  std::string Name;
  std::string Waves;
  std::vector<std::uint8_t> Bytes;  // the bytes framed
  std::vector<bool> Decided;        // per byte: its waves count as evidence
  int Doubts;                       // steps that put the framing in doubt
  float FirstByteMargin;            // the first byte's margin where decided
  std::vector<std::uint8_t> Known = {};  // per byte where given: its bits known at their places
};

void PrintTo(const TFramerCase& c, std::ostream* os) { *os << c.Name; }

class ByteFramerTable : public testing::TestWithParam<TFramerCase> {};

TEST_P(ByteFramerTable, BytesAndTheirEvidence) {
  const TFramerCase& c = GetParam();
  TByteFramer framer;
  framer.Start();
  int doubts = 0;
  for (char w : c.Waves) {
    if (w == 'B') {
      framer.Break();
    } else if (w == 'C') {
      framer.Cut();
    } else {
      const TWaveKind kind = w == 'S' || w == 'L' ? TWaveKind::wkSep : w == '1' || w == 'o' ? TWaveKind::wkOne : TWaveKind::wkZero;
      const float margin = w == 'z' || w == 'o' ? 0.05f : w == 'L' ? 0.15f : 0.9f;
      doubts += framer.Take({kind, margin}, 0, 0, w == 'L').Doubt ? 1 : 0;
    }
  }
  TReadBlock b;
  framer.Fill(b);
  ASSERT_EQ(framer.Bytes(), static_cast<int>(c.Bytes.size()));
  EXPECT_EQ(doubts, c.Doubts);
  for (std::size_t i = 0; i < c.Bytes.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    EXPECT_EQ(b.ByteRead(static_cast<int>(i)), c.Bytes[i]);
    EXPECT_EQ(b.ByteMargin(static_cast<int>(i)) >= 0, c.Decided[i]);
  }
  if (c.Decided.front()) {
    EXPECT_NEAR(b.ByteMargin(0), c.FirstByteMargin, 0.005);
  }
  for (std::size_t i = 0; i < c.Known.size(); ++i) EXPECT_EQ(b.KnownBits[i], c.Known[i]) << "byte " << i;
  EXPECT_LT(b.ByteMargin(static_cast<int>(c.Bytes.size())), 0);  // nothing read beyond
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ByteFramerTable,
    testing::Values(
        // Least significant bit first.
        TFramerCase{"EinByte", "10110010S", {0x4D}, {true}, 0, 0.9f},
        TFramerCase{"UnsichereWelleBleibtAlsBeleg", "1z110010S", {0x4D}, {true}, 0, 0.05f},
        TFramerCase{"NeunBits", "101100101S", {0x4D}, {false}, 2, 0},
        // Seven bits: where the wave was lost is not known, so no bit is.
        TFramerCase{"SiebenBits", "1011001S", {0x4D}, {false}, 1, 0, {0x00}},
        // Beside a separator too long for one the wave went into it: the bits on the
        // other side keep their places (the last one lost, or the first).
        TFramerCase{"SiebenBitsVorZuLangemTrenner", "1011001L10110010S", {0x4D, 0x4D}, {false, true}, 1, 0, {0x7F, 0x00}},
        TFramerCase{"SiebenBitsNachZuLangemTrenner", "10110010L0110010S", {0x4D, 0x4C}, {true, false}, 1, 0.15f, {0x00, 0xFE}},
        TFramerCase{"TrennerOhneBits", "S10110010S10110010S", {0x4D, 0x4D}, {false, true}, 1, 0},
        TFramerCase{"VerrutschteHalbwelle", "101B10010S0o000000S", {0x4D, 0x02}, {false, true}, 0, 0},
        TFramerCase{"AbgeschnittenImByte", "10110010S101C", {0x4D, 0x05}, {true, false}, 0, 0.9f}),
    [](const auto& info) { return info.param.Name; });

TEST(ByteFramer, TheSumByteEndsTheBlock) {
  TByteFramer framer;
  framer.Start();
  for (int byte = 0; byte < BlockBytesRead; ++byte) {
    for (int bit = 0; bit < 8; ++bit) EXPECT_FALSE(framer.Take({TWaveKind::wkOne, 1}).BlockDone);
    EXPECT_EQ(framer.Take({TWaveKind::wkSep, 1}).BlockDone, byte + 1 == BlockBytesRead);
  }
  TReadBlock b;
  framer.Fill(b);
  EXPECT_EQ(b.SumRead, 0xFF);
  EXPECT_EQ(b.Bytes[BlockSize - 1], 0xFF);
}

// The bytes of block `block` of image as the signal carries them: number, data, sum.
std::array<std::uint8_t, BlockBytesRead> TrueBytes(const TKCBinaryFile& image, std::size_t block) {
  std::array<std::uint8_t, BlockBytesRead> bytes{};
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(block * BlockSize), BlockSize, bytes.begin());
  bytes[BlockSize] = DataSum(image, block);
  return bytes;
}

// ---------------------------------------------------------------------------------
// Half waves into a block: the assembler locks on a sync run, takes the separator's
// pairing and frames the bytes, keeping each wave's evidence.

constexpr double HalfRate = SampleRate;

// The half waves of one block with the timing's exact lengths: a sync run, the
// separator, every byte and the sum as 8 bits and a separator, then the next sync run.
struct THalves {
  std::vector<THalfWave> Halves;
  std::vector<std::size_t> ByteFirst;  // index of each byte's first half wave
  double At = 0;
  void Add(double length) {
    At += length;
    Halves.push_back({At, static_cast<float>(length)});
  }
  void Wave(double length, double share = 0.5) {
    Add(length * share);
    Add(length * (1 - share));
  }
};

THalves BlockHalves(const std::array<std::uint8_t, BlockBytesRead>& bytes, const TTapeTiming& t, double share) {
  THalves h;
  for (int i = 0; i < 300; ++i) h.Wave(t.OneSamples, share);
  h.Wave(t.SepSamples, share);
  for (int i = 0; i < BlockBytesRead; ++i) {
    h.ByteFirst.push_back(h.Halves.size());
    for (int bit = 0; bit < 8; ++bit) h.Wave((bytes[static_cast<std::size_t>(i)] >> bit) & 1 ? t.OneSamples : t.ZeroSamples, share);
    h.Wave(t.SepSamples, share);
  }
  for (int i = 0; i < 100; ++i) h.Wave(t.OneSamples, share);
  return h;
}

struct TAssemblerCase {
  std::string Name;
  double Share;  // the first half's share of each wave
  // Changes the half waves; byteFirst: where each byte begins.
  std::function<void(THalves&)> Change;
  bool Good;
  TBlockFault Fault;
  int Bytes;       // bytes read (the number, the data, the sum)
  int Undecided;   // a byte whose waves count as no evidence, -1 for none
  bool Repaired = false;  // mended by the sum: the undecided byte is exact too
};

void PrintTo(const TAssemblerCase& c, std::ostream* os) { *os << c.Name; }

class AssemblerTable : public testing::TestWithParam<TAssemblerCase> {};

TEST_P(AssemblerTable, HalfWavesIntoABlockWithItsEvidence) {
  const TAssemblerCase& c = GetParam();
  const TKCBinaryFile image = RandomBlocks(2, 5);
  const auto truth = TrueBytes(image, 1);
  for (const TTapeTiming& t : {TimingOf(TTimingId::tiZ9001), TimingOf(TTimingId::tiTurbo)}) {
    SCOPED_TRACE(t.Name);
    THalves h = BlockHalves(truth, t, c.Share);
    if (c.Change) c.Change(h);
    TBlockAssembler assembler(HalfRate, 0);
    std::vector<TReadBlock> blocks;
    for (const THalfWave& half : h.Halves) assembler.Feed(half, blocks);
    assembler.Finish(blocks);
    ASSERT_EQ(blocks.size(), 1u);
    const TReadBlock& b = blocks.front();
    EXPECT_EQ(b.Good(), c.Good);
    EXPECT_EQ(b.Repaired, c.Repaired);
    EXPECT_EQ(b.Fault(), c.Fault);
    for (int i = 0; i < BlockBytesRead; ++i) {
      SCOPED_TRACE("byte " + std::to_string(i));
      if (i == c.Undecided && c.Repaired) {
        EXPECT_EQ(b.ByteRead(i), truth[static_cast<std::size_t>(i)]);
      }
      if (i < c.Bytes && i != c.Undecided) {
        // Every other byte read, before the damage and after a slip is put right, is
        // exact and sure: its waves have their nominal lengths.
        EXPECT_EQ(b.ByteRead(i), truth[static_cast<std::size_t>(i)]);
        EXPECT_GT(b.ByteMargin(i), 0.9f);
      } else {
        EXPECT_LT(b.ByteMargin(i), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AssemblerTable,
    testing::Values(
        TAssemblerCase{"Einrasten", 0.5, nullptr, true, TBlockFault::bfNone, BlockBytesRead, -1},
        // The recording begins with the other half of a wave: the separator fixes the
        // pairing whatever the polarity.
        TAssemblerCase{"AnderePolaritaet", 0.5, [](THalves& h) { h.Halves.erase(h.Halves.begin()); }, true,
                       TBlockFault::bfNone, BlockBytesRead, -1},
        TAssemblerCase{"SchiefeHalbwellen", 0.4, nullptr, true, TBlockFault::bfNone, BlockBytesRead, -1},
        // Noise adds a crossing inside a half wave of byte 60: the pairing slips and is
        // put right; that byte's waves count as no evidence, but its bits read at their
        // places and its length leave one value that makes the sum right.
        TAssemblerCase{"VerrutschteWelle", 0.5,
                       [](THalves& h) {
                         const std::size_t at = h.ByteFirst[60] + 6;
                         const THalfWave whole = h.Halves[at];
                         h.Halves[at].Length = whole.Length * 0.2f;
                         h.Halves[at].End = whole.End - whole.Length * 0.8;
                         h.Halves.insert(h.Halves.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                         THalfWave{whole.End, whole.Length * 0.8f});
                       },
                       true, TBlockFault::bfNone, BlockBytesRead, 60, true},
        // A gap (nothing crosses for long) inside byte 60: the block is cut there.
        TAssemblerCase{"LueckeImByte", 0.5,
                       [](THalves& h) {
                         const std::size_t at = h.ByteFirst[60] + 7;
                         h.Halves.insert(h.Halves.begin() + static_cast<std::ptrdiff_t>(at),
                                         THalfWave{h.Halves[at - 1].End + 500, 500, true});
                         h.Halves.resize(at + 1);
                       },
                       false, TBlockFault::bfCut, 61, 60},
        // The recording ends inside byte 60.
        TAssemblerCase{"AbgeschnittenImByte", 0.5, [](THalves& h) { h.Halves.resize(h.ByteFirst[60] + 7); }, false,
                       TBlockFault::bfCut, 61, 60}),
    [](const auto& info) { return info.param.Name; });

// ---------------------------------------------------------------------------------
// Repair by the block sum on a block's evidence.

// A bit decision of block 1: the first byte from From on whose bit Bit is Value (byte
// From itself for a Value of -1; BlockSize is the sum); read wrong or right, with Margin.
struct TBitMark {
  int From, Bit, Value;
  bool Wrong;
  float Margin = 0.05f;
};

int ByteOf(const std::array<std::uint8_t, BlockBytesRead>& bytes, const TBitMark& m) {
  if (m.Value < 0) return m.From;
  for (int i = m.From; i < BlockBytesRead; ++i)
    if (((bytes[static_cast<std::size_t>(i)] >> m.Bit) & 1) == m.Value) return i;
  return -1;
}

struct TRepairCase {
  std::string Name;
  std::vector<TBitMark> Marks;
  int Unframed;  // a byte that lost its framing, -1 for none
  bool Mended;
  // What is still known of the unframed byte: its bits read at their places (a mask;
  // the others are read wrong), and what its length tells: 0 nothing, 1 its count of
  // 1 bits, 2 one more than it has (a length that does not fit).
  std::uint8_t Known = 0;
  int Length = 0;
};

void PrintTo(const TRepairCase& c, std::ostream* os) { *os << c.Name; }

class RepairBySumTable : public testing::TestWithParam<TRepairCase> {};

TEST_P(RepairBySumTable, MendedOnlyWhereExactlyOneReadingFits) {
  const TRepairCase& c = GetParam();
  const TKCBinaryFile image = RandomBlocks(2, 11);
  const auto truth = TrueBytes(image, 1);
  TReadBlock b = ReadBlocksOf(image)[1];
  b.WaveSure.fill(1 + WaveSureSteps);
  b.Framed = false;
  for (const TBitMark& m : c.Marks) {
    const int i = ByteOf(truth, m);
    ASSERT_GE(i, 0);
    if (m.Wrong) {
      if (i < BlockSize) b.Bytes[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(1u << m.Bit);
      else b.SumRead ^= static_cast<std::uint8_t>(1u << m.Bit);
    }
    b.WaveSure[static_cast<std::size_t>(i * WavesPerByte + m.Bit)] =
        static_cast<std::uint8_t>(1 + std::lround(m.Margin * WaveSureSteps));
  }
  if (c.Unframed >= 0) {
    const auto u = static_cast<std::size_t>(c.Unframed);
    std::fill_n(b.WaveSure.begin() + c.Unframed * WavesPerByte, WavesPerByte, std::uint8_t{0});
    const std::uint8_t value = c.Unframed < BlockSize ? b.Bytes[u] : b.SumRead;
    const auto read = static_cast<std::uint8_t>(value ^ static_cast<std::uint8_t>(~c.Known));
    (c.Unframed < BlockSize ? b.Bytes[u] : b.SumRead) = read;
    b.KnownBits[u] = c.Known;
    b.OnesByLength[u] = static_cast<std::int8_t>(c.Length == 0 ? -1 : std::popcount(value) + c.Length - 1);
  }
  b.SumComputed = DataSum(b.Bytes);
  const TReadBlock before = b;
  EXPECT_EQ(RepairBySum(b), c.Mended);
  EXPECT_EQ(b.Repaired, c.Mended);
  EXPECT_EQ(b.Good(), c.Mended);
  if (c.Mended) {
    for (int i = 0; i < BlockBytesRead; ++i) EXPECT_EQ(b.ByteRead(i), truth[static_cast<std::size_t>(i)]) << i;
  } else {
    EXPECT_EQ(b.Bytes, before.Bytes);
    EXPECT_EQ(b.SumRead, before.SumRead);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepairBySumTable,
    testing::Values(
        TRepairCase{"EinBitFalsch", {{40, 3, 0, true}}, -1, true},
        TRepairCase{"EinBitDerSummeFalsch", {{BlockSize, 6, -1, true}}, -1, true},
        TRepairCase{"ZweiBitsInZweiBytesFalsch", {{20, 1, 1, true}, {90, 6, 0, true}}, -1, true},
        TRepairCase{"SummeStimmtUnsicheresBitBestaetigt", {{40, 3, 0, false}}, -1, true},
        // Flipping either doubtful bit makes the sum right: two readings fit.
        TRepairCase{"ZweiLesartenPassen", {{40, 3, 0, true}, {80, 3, 1, false}}, -1, false},
        // A wrong bit just beyond the doubt is tried as well, so it cannot hide behind a
        // doubtful right one that would balance the sum.
        TRepairCase{"FastUnsicheresFalschesBitVerstecktSichNicht", {{40, 3, 0, true, 0.45f}, {80, 3, 1, false}}, -1, false},
        TRepairCase{"DreiBytesUnsicher", {{40, 3, 0, true}, {50, 1, 0, false}, {60, 6, 1, false}}, -1, false},
        TRepairCase{"NummerUnsicher", {{0, 2, -1, false}, {40, 3, 0, true}}, -1, false},
        // The sum cannot tell a wrong bit of the number, however sure it looked.
        TRepairCase{"NummerNichtKlarGenug", {{0, 7, -1, true, 0.3f}, {40, 3, 0, true}}, -1, false},
        TRepairCase{"ByteOhneRahmen", {{40, 3, 0, true}}, 70, false},
        TRepairCase{"SummeFalschOhneUnsichereWelle", {{40, 3, 0, true, 0.9f}}, -1, false},
        // A byte lost to a click or a dropout: what is known of it leaves few values, and
        // the sum picks one.
        TRepairCase{"VerlorenesByteVierBitsBekannt", {}, 70, true, 0x0F},
        TRepairCase{"VerloreneSummeSechsBitsBekannt", {}, BlockSize, true, 0x3F},
        TRepairCase{"VerlorenesByteLaengeUndZweiBits", {}, 70, true, 0x81, 1},
        // With nothing known the sum alone would choose, and a wrong bit elsewhere would
        // go unseen.
        TRepairCase{"VerlorenesByteOhneBelege", {}, 70, false},
        TRepairCase{"VerlorenesByteLaengePasstNicht", {}, 70, false, 0x0F, 2},
        TRepairCase{"VerloreneNummer", {}, 0, false, 0xFF},
        TRepairCase{"VerlorenesByteUndEinUnsicheresBit", {{40, 3, 0, true}}, 70, false, 0xFF}),
    [](const auto& info) { return info.param.Name; });

// ---------------------------------------------------------------------------------
// Repair with what the bad copies of other paths know (a sharp dropout's fall spoils
// each path at a slightly other place).

// Byte Byte of a copy: lost its framing with its bits Known read at their places (the
// others read wrong), or read clearly; either way with the bits Flip read wrong too.
struct TCopyByte {
  int Byte;
  std::uint8_t Known = 0;
  bool Lost = true;
  std::uint8_t Flip = 0;
};

struct TFromCopiesCase {
  std::string Name;
  std::vector<std::vector<TCopyByte>> Copies;  // the first is the copy mended
  bool Mended;
};

void PrintTo(const TFromCopiesCase& c, std::ostream* os) { *os << c.Name; }

class RepairFromCopiesTable : public testing::TestWithParam<TFromCopiesCase> {};

TEST_P(RepairFromCopiesTable, MendedOnlyFromKnowledgeThatAgrees) {
  const TFromCopiesCase& c = GetParam();
  const TKCBinaryFile image = RandomBlocks(2, 11);
  const auto truth = TrueBytes(image, 1);
  std::vector<TReadBlock> copies;
  for (const std::vector<TCopyByte>& bytes : c.Copies) {
    TReadBlock b = ReadBlocksOf(image)[1];
    b.WaveSure.fill(1 + WaveSureSteps);
    b.Framed = false;
    for (const TCopyByte& m : bytes) {
      const auto u = static_cast<std::size_t>(m.Byte);
      std::uint8_t& byte = m.Byte < BlockSize ? b.Bytes[u] : b.SumRead;
      byte ^= m.Flip;
      if (!m.Lost) continue;
      std::fill_n(b.WaveSure.begin() + m.Byte * WavesPerByte, WavesPerByte, std::uint8_t{0});
      byte = static_cast<std::uint8_t>(byte ^ static_cast<std::uint8_t>(~m.Known));
      b.KnownBits[u] = m.Known;
    }
    b.SumComputed = DataSum(b.Bytes);
    copies.push_back(b);
  }
  std::vector<const TReadBlock*> others;
  for (const TReadBlock& b : copies) others.push_back(&b);
  TReadBlock b = copies.front();
  EXPECT_FALSE(RepairBySum(b));
  EXPECT_EQ(RepairFromCopies(b, others), c.Mended);
  EXPECT_EQ(b.Good(), c.Mended);
  if (c.Mended) {
    for (int i = 0; i < BlockBytesRead; ++i) EXPECT_EQ(b.ByteRead(i), truth[static_cast<std::size_t>(i)]) << i;
  } else {
    EXPECT_EQ(b.Bytes, copies.front().Bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepairFromCopiesTable,
    testing::Values(
        // Alone each copy leaves too many values for the sum (64 x 256, 128); together
        // byte 41 is known and byte 40 has 64 values left.
        TFromCopiesCase{"ZweiBytesWissenVerteilt", {{{40, 0x03}, {41, 0x00}}, {{40, 0x01}, {41, 0xFF}}}, true},
        // Each pair still leaves too many (128 x 16, 64 x 16, 128): all three together.
        TFromCopiesCase{"DreiKopien", {{{40, 0x01}, {41, 0xF0}}, {{40, 0x03}, {41, 0x00}}, {{40, 0x00}, {41, 0x0F}}}, true},
        // A byte one copy lost whole the other read clearly: nothing is left to choose.
        TFromCopiesCase{"ByteKlarInDerAnderenKopie", {{{40, 0x00}}, {{90, 0x00}}}, true},
        // Nothing the others know adds to what the sum cannot choose from.
        TFromCopiesCase{"BeideOhneBelege", {{{40, 0x00}, {41, 0x00}}, {{40, 0x00}, {41, 0x00}}}, false},
        // The other copy read a byte clearly that this one read clearly as something
        // else (it slipped): it gives nothing, also not the byte 40 it read clearly.
        TFromCopiesCase{"KopieWidersprichtKlaremByte", {{{40, 0x00}}, {{60, 0, false, 0x5A}}}, false},
        // It knows a bit of byte 40 that this copy knows as the other value.
        TFromCopiesCase{"KopieWidersprichtBekanntemBit", {{{40, 0x01}, {41, 0x00}}, {{40, 0x03, true, 0x01}, {41, 0xFF}}}, false}),
    [](const auto& info) { return info.param.Name; });

// ---------------------------------------------------------------------------------
// From signals: single waves moved close to a boundary, read by the reader and merged.

constexpr double ReadRate = 44100;
constexpr std::size_t DamagedBlock = 1;
constexpr int Copies = 3;

// A bit wave of the damaged block in one copy, moved to just beyond the boundary to the
// other kind (Wrong) or just short of it (read right, but doubtful).
struct TWaveMark {
  int Copy;
  TBitMark Bit;
};

struct TCopiesCase {
  std::string Name;
  int Copies;
  std::vector<TWaveMark> Marks;
  TBlockState State;
  TBlockMade Made;
  std::string Line;  // how the summary names the block, after "Block 01 "
};

void PrintTo(const TCopiesCase& c, std::ostream* os) { *os << c.Name; }

// Where bit wave `bit` of byte `byte` of block `block` begins in the encoder's signal,
// and how long it is (samples at SampleRate).
std::pair<std::size_t, std::size_t> BitWavePlace(const TKCBinaryFile& image, const TTapeTiming& t, std::size_t block,
                                                 int byte, int bit) {
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, t, &starts);
  const auto bytes = TrueBytes(image, block);
  std::int64_t at = starts[block] + SyncWavesBefore(t, image, block) * t.OneSamples + t.SepSamples;
  auto length = [&](int i, int k) { return (bytes[static_cast<std::size_t>(i)] >> k) & 1 ? t.OneSamples : t.ZeroSamples; };
  for (int i = 0; i < byte; ++i) {
    for (int k = 0; k < 8; ++k) at += length(i, k);
    at += t.SepSamples;
  }
  for (int k = 0; k < bit; ++k) at += length(byte, k);
  return {static_cast<std::size_t>(at), static_cast<std::size_t>(length(byte, bit))};
}

class CopiesTable : public testing::TestWithParam<TCopiesCase> {};

TEST_P(CopiesTable, RepairedOrVotedOnlyWhenTheEvidenceDecides) {
  const TCopiesCase& c = GetParam();
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  const TKCBinaryFile image = McImage("FLICKEN.COM", 3 * BlockDataSize);
  const auto truth = TrueBytes(image, DamagedBlock);
  const damage::TSignal clean = damage::ToFloat(EncodeAt(image, t.Id, 100));
  // The boundary between the 0 and the 1 bit on a log scale, relative to the 1 bit.
  const double boundary = std::log(static_cast<double>(t.ZeroSamples) / t.OneSamples) / 2;
  // How far beyond the boundary (a wrong reading) or short of it (a doubtful right one)
  // each wave is drawn, as a share of the way to the kind's own length; the deck's band
  // pulls a lone wave back towards its kind by about 0.05.
  constexpr double WrongOff = 0.07, DoubtOff = 0.02;
  std::vector<TRecording> recordings;
  std::set<int> disputed;
  for (int copy = 0; copy < c.Copies; ++copy) {
    std::vector<damage::TStretch> spans;
    for (const TWaveMark& m : c.Marks) {
      if (m.Copy != copy) continue;
      const int byte = ByteOf(truth, m.Bit);
      ASSERT_GT(byte, 0);
      const auto [begin, length] = BitWavePlace(image, t, DamagedBlock, byte, m.Bit.Bit);
      // Read as a 1 bit: just on the 1's side of the boundary; as a 0 bit: on the 0's.
      const bool readOne = (m.Bit.Value == 1) != m.Bit.Wrong;
      const double off = m.Bit.Wrong ? WrongOff : DoubtOff;
      const double wanted = std::exp(boundary * (readOne ? 1 - off : 1 + off)) * t.OneSamples;
      spans.push_back({begin, begin + length, wanted / static_cast<double>(length)});
      if (m.Bit.Wrong && c.Copies > 1) disputed.insert(byte);
    }
    TRecording r;
    r.Path = "kopie" + std::to_string(copy + 1) + ".wav";
    r.Blocks = ReadAll(damage::Resample(damage::Stretch(clean, spans), SampleRate, ReadRate), ReadRate);
    recordings.push_back(r);
  }
  const std::vector<TFoundFile> files = MergeFiles(recordings);
  ASSERT_EQ(files.size(), 1u);
  const TFoundFile& f = files.front();
  ASSERT_EQ(f.Blocks.size(), image.size() / BlockSize);
  for (std::size_t k = 0; k < f.Blocks.size(); ++k) {
    SCOPED_TRACE("block " + std::to_string(k));
    const TFileBlock& b = f.Blocks[k];
    // Nothing good but wrong, whichever way it was made.
    if (b.State == TBlockState::bsGood) {
      const auto want = TrueBytes(image, k);
      for (int i = 0; i < BlockBytesRead; ++i) ASSERT_EQ(b.Read.ByteRead(i), want[static_cast<std::size_t>(i)]) << i;
    }
    if (k != DamagedBlock) {
      EXPECT_EQ(b.State, TBlockState::bsGood);
    }
  }
  const TFileBlock& b = f.Blocks[DamagedBlock];
  EXPECT_EQ(b.State, c.State);
  EXPECT_EQ(b.Made, c.Made);
  EXPECT_EQ(b.DisputedBytes, std::vector<int>(disputed.begin(), disputed.end()));
  EXPECT_GE(b.Read.Quality, 0.0f);
  EXPECT_LE(b.Read.Quality, 1.0f);
  EXPECT_TRUE(f.Complete);
  EXPECT_EQ(f.Ok(), c.State == TBlockState::bsGood);
  // What the summary and the JSON report say of it.
  const TReadReport report{recordings, {{f, "FLICKEN.COM.tap"}}};
  const std::string text = ReadSummary(report.Files, recordings);
  EXPECT_NE(text.find("  Block 01 " + c.Line + " bei "), std::string::npos) << text;
  const nlohmann::ordered_json json = ReadJson(report);
  const auto& jb = json.at("files").at(0).at("blocks").at(DamagedBlock);
  EXPECT_EQ(jb["made"], c.Made == TBlockMade::bmRead ? "read" : c.Made == TBlockMade::bmRepaired ? "repaired" : "voted");
  EXPECT_EQ(jb["state"], c.State == TBlockState::bsGood ? "good" : "bad");
  if (disputed.empty())
    EXPECT_FALSE(jb.contains("disputedBytes"));
  else
    EXPECT_EQ(jb["disputedBytes"].get<std::vector<int>>(), std::vector<int>(disputed.begin(), disputed.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CopiesTable,
    testing::Values(
        TCopiesCase{"EineKopieRepariert", 1, {{0, {40, 3, 0, true}}}, TBlockState::bsGood, TBlockMade::bmRepaired, "repariert"},
        // The wrong bit and a doubtful right one at the same place value: flipping
        // either fits the sum.
        TCopiesCase{"ZweiLesartenPassenBleibtFehlerhaft",
                    1,
                    {{0, {40, 3, 0, true}}, {0, {80, 3, 1, false}}},
                    TBlockState::bsBad,
                    TBlockMade::bmRead,
                    "fehlerhaft (Welle unsicher)"},
        // Each copy undecidable by its sum, each at other bytes: the others outvote it.
        TCopiesCase{"DreiKopienJeEinAnderesByteGestimmt",
                    Copies,
                    {{0, {40, 3, 0, true}},
                     {0, {80, 3, 1, false}},
                     {1, {20, 5, 1, true}},
                     {1, {60, 5, 0, false}},
                     {2, {100, 2, 0, true}},
                     {2, {110, 2, 1, false}}},
                    TBlockState::bsGood,
                    TBlockMade::bmVoted,
                    "aus Kopien zusammengesetzt (Kopien uneins in 3 Bytes)"},
        // Both copies doubtful at the same byte, read differently: no clear vote.
        TCopiesCase{"KeineKopieEntscheidetBleibtStrittig",
                    2,
                    {{0, {40, 3, 0, true}},
                     {0, {80, 3, 1, false}},
                     {1, {40, 3, 0, false}},
                     {1, {90, 4, 0, true}},
                     {1, {100, 4, 1, false}}},
                    TBlockState::bsBad,
                    TBlockMade::bmRead,
                    "fehlerhaft (Welle unsicher), Kopien uneins in 2 Bytes"}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
