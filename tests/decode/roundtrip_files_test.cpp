// SPDX-License-Identifier: MIT
// Whatever tape the loader makes, the reader gives it back: generated tapes of one or
// several files, every timing, MC and BASIC, headers that agree with their blocks or
// not, encoded into samples (as written and resampled to 44.1 kHz 16-bit) and read into
// files, each exact, complete and ok.
#include <gtest/gtest.h>

#include <random>

#include "merge/tape_files.h"
#include "merge/write_files.h"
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

// ---------------------------------------------------------------------------
// Tapes numbered as the machine and the archives number them, not as the loader does:
// MC files 00 ... FF, 00 ... n and 01 ... FF; BASIC files 01 ... n and 01 ... FF; one
// block and 300; programs of two parts (a loader with its header, then blocks without
// a header that the loader reads itself), which come back as one file of two parts.

// One file of the tape as the archives hold it: its image, and where its later parts
// begin (block indices).
struct TArchivedFile {
  TKCBinaryFile Image;
  std::vector<std::size_t> PartStarts = {};
};

// An MC file of blocks blocks (the header block included) numbered as asked, its header
// telling its length; a BASIC file likewise.
TKCBinaryFile McNumbered(const std::string& name, int blocks, TNumbering numbering, std::uint8_t seed = 1) {
  if (blocks > 1)
    return Numbered(McImage(name + ".COM", static_cast<std::size_t>(blocks - 1) * BlockDataSize, seed), numbering);
  TKCBinaryFile header = McHeader(name, "COM", 0x0300, 0x0300, 0x0300);
  header.insert(header.begin(), 0);
  return Numbered(header, numbering);
}
TKCBinaryFile BasicNumbered(const std::string& name, int blocks, TNumbering numbering) {
  const std::size_t program = TBasicHeaderLayout::Program.Width + static_cast<std::size_t>(blocks - 1) * BlockDataSize;
  return Numbered(BasicImage(name, program), numbering);
}

// A file followed by later parts.
TArchivedFile WithParts(TKCBinaryFile first, std::initializer_list<TKCBinaryFile> later) {
  TArchivedFile f{std::move(first)};
  for (const TKCBinaryFile& part : later) {
    f.PartStarts.push_back(f.Image.size() / BlockSize);
    f.Image.insert(f.Image.end(), part.begin(), part.end());
  }
  return f;
}

struct TArchiveCase {
  const char* What;
  std::vector<TArchivedFile> Files;
};

void PrintTo(const TArchiveCase& c, std::ostream* os) { *os << c.What; }

std::vector<TArchiveCase> ArchiveCases() {
  using N = TNumbering;
  std::vector<TArchiveCase> c;
  c.push_back({"McFromZeroLastFF", {{McNumbered("A", 7, N::nFromZeroLastFF)}}});
  c.push_back({"McFromZeroNoFF", {{McNumbered("A", 7, N::nFromZero)}}});
  c.push_back({"McFromOneLastFF", {{McNumbered("A", 7, N::nFromOneLastFF)}}});
  c.push_back({"BasicFromOneNoFF", {{BasicNumbered("S", 5, N::nFromOne)}}});
  c.push_back({"BasicFromOneLastFF", {{BasicNumbered("S", 5, N::nFromOneLastFF)}}});
  c.push_back({"BasicOneBlockFF", {{BasicNumbered("S", 1, N::nFromOneLastFF)}}});
  c.push_back({"McOneBlockNoFF", {{McNumbered("A", 1, N::nFromZero)}}});
  c.push_back({"BasicOf300BlocksLastFF", {{BasicNumbered("LANG", 300, N::nFromOneLastFF)}}});
  c.push_back({"McOf300BlocksFromOneLastFF", {{McNumbered("LANG", 300, N::nFromOneLastFF)}}});
  // 00 ... 12 FF, then 01 ... 26 FF: a loader with its header and the part it reads.
  c.push_back({"LoaderAndPart", {WithParts(McNumbered("LADER", 20, N::nFromZeroLastFF), {HeaderlessPart(39, 3)})}});
  // 00 01 02 FF, then 01 ... 28 FF.
  c.push_back({"ShortLoaderAndLongPart", {WithParts(McNumbered("L", 4, N::nFromZeroLastFF), {HeaderlessPart(41, 4)})}});
  // 00 ... 53 FF, then one more block FF.
  c.push_back({"FileAndOneMoreFF", {WithParts(McNumbered("P", 85, N::nFromZeroLastFF), {HeaderlessPart(1, 5)})}});
  // 00 FF, then 00 ... 08 FF: two files, each with its header.
  c.push_back({"TwoFilesEachWithHeader", {{McNumbered("K", 2, N::nFromZeroLastFF)}, {McNumbered("D", 10, N::nFromZeroLastFF, 9)}}});
  c.push_back({"SeveralFilesAndParts",
               {{BasicNumbered("MENUE", 3, N::nFromOneLastFF)},
                WithParts(McNumbered("LADER", 3, N::nFromZeroLastFF), {HeaderlessPart(6, 6), HeaderlessPart(2, 7)}),
                {BasicNumbered("SPIEL", 12, N::nFromOne)},
                {McNumbered("ENDE", 4, N::nFromOneLastFF)},
                WithParts(BasicNumbered("ZWEI", 2, N::nFromOneLastFF), {HeaderlessPart(3, 8)})}});
  return c;
}

// The tape's signal with a timing, as written or resampled to 44.1 kHz 16-bit.
damage::TSignal Recorded(const TKCBinaryFile& tape, TTimingId timing, bool resampled, double& rate) {
  damage::TSignal x = damage::ToFloat(EncodeAt(tape, timing, 4));
  rate = SampleRate;
  if (!resampled) return x;
  rate = 44100;
  x = damage::Resample(std::move(x), SampleRate, rate);
  for (float& v : x) v = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f) / 32767.0f;
  return x;
}

std::vector<std::uint8_t> BytesOf(const TFoundFile& f) {
  std::vector<std::uint8_t> bytes;
  for (const TFileBlock& b : f.Blocks) bytes.insert(bytes.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  return bytes;
}

class ArchiveRoundTrip : public testing::TestWithParam<TArchiveCase> {};

TEST_P(ArchiveRoundTrip, EveryTimingAndRateGivesEveryFileBackExactAndOk) {
  const TArchiveCase& c = GetParam();
  TKCBinaryFile tape;
  for (const TArchivedFile& f : c.Files) tape.insert(tape.end(), f.Image.begin(), f.Image.end());
  for (const TTapeTiming& row : TapeTimings)
    for (const bool resampled : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.Name << (resampled ? ", 44.1 kHz 16-bit" : ", as written"));
      double rate = 0;
      const damage::TSignal x = Recorded(tape, row.Id, resampled, rate);
      const std::vector<TFoundFile> found = FilesRead(x, rate);
      ASSERT_EQ(found.size(), c.Files.size());
      for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(BytesOf(found[i]) == std::vector<std::uint8_t>(c.Files[i].Image.begin(), c.Files[i].Image.end()));
        EXPECT_EQ(found[i].PartStarts, c.Files[i].PartStarts);
        EXPECT_TRUE(found[i].Complete);
        EXPECT_TRUE(found[i].Ok());
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Archived, ArchiveRoundTrip, testing::ValuesIn(ArchiveCases()),
                         [](const testing::TestParamInfo<TArchiveCase>& i) { return std::string(i.param.What); });

// Where the header block of a second file is destroyed, the blocks after it are that
// file, its header missing and not ok; never a later part of the file before. So too
// where the time of its header is lost in silence, or a damaged block stands there.
TEST(ArchiveRoundTrip, DestroyedHeaderOfASecondFileIsNeverJoinedToTheFirst) {
  const TKCBinaryFile first = McNumbered("ERSTE", 4, TNumbering::nFromZeroLastFF);
  const TKCBinaryFile second = BasicNumbered("ZWEITE", 6, TNumbering::nFromOneLastFF);
  const TKCBinaryFile tape = Concat({first, second});
  for (const TTapeTiming& row : TapeTimings)
    for (const bool silence : {true, false}) {
      SCOPED_TRACE(testing::Message() << row.Name << (silence ? ", header silent" : ", header noise"));
      double rate = 0;
      damage::TSignal x = Recorded(tape, row.Id, false, rate);
      // The samples of the second file's header block: from the end of the sync run
      // before it to the start of the next block's sync run.
      std::vector<std::int64_t> starts;
      TapeSampleCount(tape, row, &starts);
      const std::int64_t from = starts[4] + static_cast<std::int64_t>(SyncWavesBefore(row, tape, 4)) * row.OneSamples;
      const std::int64_t to = starts[5];
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
      for (std::int64_t k = from; k < to; ++k) x[static_cast<std::size_t>(k)] = silence ? 0.0f : noise(rng);
      const std::vector<TFoundFile> found = FilesRead(x, rate);
      ASSERT_GE(found.size(), 2u);
      EXPECT_TRUE(found[0].PartStarts.empty());
      EXPECT_TRUE(BytesOf(found[0]) == std::vector<std::uint8_t>(first.begin(), first.end()));
      EXPECT_TRUE(found[0].Ok());
      const TFoundFile& lost = found.back();
      EXPECT_FALSE(lost.HeaderGood);
      EXPECT_FALSE(lost.Complete);
      EXPECT_FALSE(lost.Ok());
      EXPECT_EQ(TapeFileBaseName(lost), UnnamedFile);
      // Its blocks after the header are all there, good, at their places.
      ASSERT_EQ(lost.Blocks.size(), 6u);
      for (std::size_t k = 1; k < 6; ++k) {
        EXPECT_EQ(lost.Blocks[k].State, TBlockState::bsGood) << k;
        EXPECT_EQ(lost.Blocks[k].Read.Bytes, (ReadBlocksOf(second)[k].Bytes)) << k;
      }
    }
}

}  // namespace
