// SPDX-License-Identifier: MIT
// Whatever tape the loader makes, the reader gives it back: generated tapes of one or
// several files, every timing, MC and BASIC, headers that agree with their blocks or
// not, encoded into samples (as written and resampled to 44.1 kHz 16-bit) and read into
// files, each exact, complete and ok.
#include <gtest/gtest.h>

#include <random>

#include "decode/tape_files.h"
#include "tests/decode/decode_test_util.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// A header's addresses or program length, changed so that they no longer fit.
enum class THeaderFit { hfFits, hfLonger, hfShorter, hfRandomAddresses, hfRandomHeader };

// One file: kind, size and how its header fits.
struct TFileSpec {
  bool Basic;
  std::size_t DataBytes;  // MC: the dump's bytes; BASIC: the program's
  THeaderFit Fit;
};

void PutWord(TKCBinaryFile& image, TField field, std::uint16_t value) {
  image[field.Offset] = static_cast<std::uint8_t>(value & 0xFF);
  image[field.Offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The file as the loader numbers it, its header then made to disagree as asked.
TKCBinaryFile MakeFile(const TFileSpec& spec, std::mt19937& rng, int n) {
  const std::string name = "F" + std::to_string(n);
  TKCBinaryFile image = spec.Basic ? BasicImage(name, spec.DataBytes)
                                   : McImage(name + ".COM", spec.DataBytes, static_cast<std::uint8_t>(rng()));
  auto random16 = [&] { return static_cast<std::uint16_t>(rng()); };
  const std::int32_t blocks = BlockCount(image);
  switch (spec.Fit) {
    case THeaderFit::hfFits:
      break;
    case THeaderFit::hfLonger:
    case THeaderFit::hfShorter: {
      // Claims more (or fewer) blocks than the file has.
      const int by = spec.Fit == THeaderFit::hfLonger ? 1 + static_cast<int>(rng() % 40) : -std::min(blocks - 1, 1 + static_cast<int>(rng() % 5));
      if (spec.Basic) {
        const TField length = TBasicHeaderLayout::Length;
        const int bytes = static_cast<int>(image[length.Offset] | image[length.Offset + 1] << 8);
        PutWord(image, length, static_cast<std::uint16_t>(std::max(0, bytes + by * BlockDataSize)));
      } else {
        const TField eadr = TMcHeaderLayout::EADR;
        const int end = image[eadr.Offset] | image[eadr.Offset + 1] << 8;
        PutWord(image, eadr, static_cast<std::uint16_t>(end + by * BlockDataSize));
      }
      break;
    }
    case THeaderFit::hfRandomAddresses:
      if (spec.Basic) {
        PutWord(image, TBasicHeaderLayout::Length, random16());
      } else {
        PutWord(image, TMcHeaderLayout::AADR, random16());
        PutWord(image, TMcHeaderLayout::EADR, random16());
        PutWord(image, TMcHeaderLayout::SADR, random16());
      }
      break;
    case THeaderFit::hfRandomHeader:
      for (std::size_t i = TBlockLayout::Data.Offset; i < BlockSize; ++i) image[i] = static_cast<std::uint8_t>(rng());
      break;
  }
  return image;
}

struct TTapeCase {
  const char* What;
  std::vector<TFileSpec> Files;
};

void PrintTo(const TTapeCase& c, std::ostream* os) { *os << c.What; }

constexpr std::size_t Blocks(std::size_t n) { return n * BlockDataSize; }

const TTapeCase TapeCases[] = {
    {"McFits", {{false, 700, THeaderFit::hfFits}}},
    {"McLonger", {{false, Blocks(3) - 1, THeaderFit::hfLonger}}},
    {"McShorter", {{false, Blocks(9), THeaderFit::hfShorter}}},
    {"McRandomAddresses", {{false, Blocks(4), THeaderFit::hfRandomAddresses}}},
    {"McRandomHeader", {{false, Blocks(5), THeaderFit::hfRandomHeader}}},
    {"BasicLonger", {{true, 300, THeaderFit::hfLonger}}},
    {"BasicShorter", {{true, 1200, THeaderFit::hfShorter}}},
    {"BasicRandomLength", {{true, 500, THeaderFit::hfRandomAddresses}}},
    {"BasicHeaderOnly", {{true, 20, THeaderFit::hfFits}}},
    {"BasicHeaderOnlyLonger", {{true, 20, THeaderFit::hfLonger}}},
    {"Mc255Blocks", {{false, Blocks(254), THeaderFit::hfLonger}}},
    {"DumpOf300Blocks", {{false, Blocks(299) + 5, THeaderFit::hfFits}}},
    {"BasicOf300Blocks", {{true, Blocks(299), THeaderFit::hfFits}}},
    {"RunOfDisagreeing",
     {{false, Blocks(3), THeaderFit::hfLonger},
      {true, 400, THeaderFit::hfLonger},
      {true, 200, THeaderFit::hfShorter},
      {false, Blocks(2), THeaderFit::hfRandomHeader},
      {false, 40, THeaderFit::hfRandomAddresses}}},
    {"RunBasicsFirst",
     {{true, 900, THeaderFit::hfRandomAddresses},
      {true, 100, THeaderFit::hfLonger},
      {false, Blocks(6), THeaderFit::hfShorter},
      {true, 3000, THeaderFit::hfFits}}},
    {"RunAroundALongDump",
     {{true, 250, THeaderFit::hfLonger}, {false, Blocks(260), THeaderFit::hfFits}, {false, 10, THeaderFit::hfLonger}}},
};

// A file of a single block: block-less data that pass the name test are numbered 0xFF.
TKCBinaryFile SingleBlock(std::mt19937& rng) {
  std::vector<std::uint8_t> data(BlockDataSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x21 + rng() % 0x5F);
  return BuildTapeImage(data, "EIN.BLK", "EIN.BLK", {}).TapeImage;
}

// The files a recording of the signal x holds, as read.
std::vector<TFoundFile> FilesRead(const damage::TSignal& x, double rate) {
  TBlockReader reader(rate);
  reader.Push(x.data(), x.size());
  reader.Finish();
  return MergeFiles({{"band.wav", reader.TakeBlocks(), reader.CutAtEnd()}});
}

class FilesRoundTrip : public testing::TestWithParam<TTapeCase> {};

TEST_P(FilesRoundTrip, EveryTimingAndRateGivesEveryFileBackExactAndOk) {
  const TTapeCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(c.What) & 0xFFFF));
  std::vector<TKCBinaryFile> files;
  for (const TFileSpec& spec : c.Files) files.push_back(MakeFile(spec, rng, static_cast<int>(files.size())));
  TKCBinaryFile tape;
  for (const auto& f : files) tape.insert(tape.end(), f.begin(), f.end());
  for (const TTapeTiming& row : TapeTimings) {
    const damage::TSignal signal = damage::ToFloat(EncodeAt(tape, row.Id, 4));
    for (const bool resampled : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.Name
                                      << (resampled ? ", 44.1 kHz 16-bit" : ", as written"));
      double rate = SampleRate;
      damage::TSignal x = signal;
      if (resampled) {
        rate = 44100;
        x = damage::Resample(std::move(x), SampleRate, rate);
        for (float& v : x) v = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f) / 32767.0f;
      }
      const std::vector<TFoundFile> found = FilesRead(x, rate);
      ASSERT_EQ(found.size(), files.size());
      for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint8_t> bytes;
        for (const TFileBlock& b : found[i].Blocks) bytes.insert(bytes.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
        EXPECT_EQ(bytes.size(), files[i].size());
        EXPECT_TRUE(bytes == std::vector<std::uint8_t>(files[i].begin(), files[i].end()));
        EXPECT_TRUE(found[i].Complete);
        EXPECT_TRUE(found[i].Ok());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, FilesRoundTrip, testing::ValuesIn(TapeCases),
                         [](const testing::TestParamInfo<TTapeCase>& i) { return std::string(i.param.What); });

// Single blocks alone and between other files, with every timing.
TEST(FilesRoundTrip, SingleBlockFiles) {
  std::mt19937 rng(5);
  const std::vector<TKCBinaryFile> files = {SingleBlock(rng), McImage("A.COM", 300), SingleBlock(rng),
                                            BasicImage("B", 10), SingleBlock(rng)};
  TKCBinaryFile tape;
  for (const auto& f : files) tape.insert(tape.end(), f.begin(), f.end());
  for (const TTapeTiming& row : TapeTimings) {
    SCOPED_TRACE(row.Name);
    const damage::TSignal x = damage::ToFloat(EncodeAt(tape, row.Id, 4));
    const std::vector<TFoundFile> found = FilesRead(x, SampleRate);
    ASSERT_EQ(found.size(), files.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].Blocks.size() * BlockSize, files[i].size()) << i;
      EXPECT_TRUE(found[i].Ok()) << i;
    }
  }
}

}  // namespace
