// SPDX-License-Identifier: MIT
// WAV files: the header, the size fields, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal/wav_file.h"
#include "signal_test_util.h"
#include "common/errors.h"
#include "common/file_io.h"

using namespace bandlauf;

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class WavTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("bandlauf-wav-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  TEncoder E;
};

TEST_F(WavTest, HeaderSizesAndSamples) {
  const std::vector<std::uint8_t> header = {
      0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
      0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56,
      0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
  TKCBinaryFile zeroBlock(BlockSize, 0);
  struct Case {
    const char* what;
    TKCBinaryFile image;
    std::uint32_t samples;
  } cases[] = {
      {"one block of zeros", zeroBlock, 142560},
      {"empty image, odd length without pad byte", {}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / "out.wav";
    WriteWAVFile(E, out, c.image, TTimingId::tiZ9001);
    const auto bytes = ReadAll(out);
    ASSERT_EQ(bytes.size(), WavHeaderSize + c.samples);
    std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 44);
    EXPECT_EQ(LE32(head, 4), 36 + c.samples);
    EXPECT_EQ(LE32(head, 40), c.samples);
    head[4] = head[5] = head[6] = head[7] = 0;
    head[40] = head[41] = head[42] = head[43] = 0;
    EXPECT_EQ(head, header);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), Encode(E, c.image, TTimingId::tiZ9001));
  }
}

// A file size limit makes the writes fail part way for real.
TEST_F(WavTest, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
  const fs::path out = dir / "keep.wav";
  { std::ofstream(out) << "old contents"; }

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    WriteWAVFile(E, out, TKCBinaryFile(BlockSize, 0), TTimingId::tiZ9001);
  } catch (const EWriteError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_EQ(message.rfind("Datei \"" + out.string() + "\" konnte nicht geschrieben werden. ", 0), 0u) << message;
  const auto kept = ReadAll(out);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
  // Only the old file is left: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The next run goes to its own sink, not to the abandoned file.
  CollectSink sink;
  ASSERT_TRUE(RunOutput(E, {}, TTimingId::tiZ9001, sink));
  EXPECT_EQ(sink.samples.size(), 11u);
}

TEST_F(WavTest, RefusedBeforeWriting) {
  EXPECT_THROW(WriteWAVFile(E, dir / "missing" / "out.wav", {}, TTimingId::tiZ9001), EFCreateError);
  // 170000 blocks of 0xFF bytes with "Z9001": over 4 GiB of samples.
  const fs::path out = dir / "huge.wav";
  EXPECT_THROW(WriteWAVFile(E, out, TKCBinaryFile(170000 * BlockSize, 0xFF), TTimingId::tiZ9001), Exception);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace

// The bytes a page offers for download are the bytes of the saved file, for every timing
// and at the ends and middle of the volume range, and the level goes on as after a save.
TEST_F(WavTest, SignalWavBytesEqualTheSavedFile) {
  TKCBinaryFile image(3 * BlockSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 5);
  image[2 * BlockSize] = LastBlockNumber;
  for (const TTapeTiming& timing : TapeTimings) {
    for (int volume : {VolumeMin, VolumeDefault, VolumeMax}) {
      SCOPED_TRACE(std::string(timing.Name) + ", Lautstärke " + std::to_string(volume));
      TEncoder saved, inMemory;
      saved.ApplyVolume(volume);
      inMemory.ApplyVolume(volume);
      const fs::path out = dir / "out.wav";
      WriteWAVFile(saved, out, image, timing.Id);
      EXPECT_EQ(SignalWavBytes(inMemory, image, timing.Id), ReadAll(out));
      EXPECT_EQ(inMemory.Amplitude, saved.Amplitude);
    }
  }
}
