// SPDX-License-Identifier: MIT
// Recordings in audio files: formats and channels through libsndfile, and files that
// are no recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/errors.h"
#include "decode/audio_file.h"
#include "signal/output_run.h"
#include "signal/wav_file.h"
#include "tests/common/temp_dir.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// The encoder's signal of a small file as a WAV file in dir.
std::string EncodedWav(const TempDir& dir) {
  TEncoder encoder;
  const std::string path = dir.File("band.wav");
  WriteWAVFile(encoder, path, McImage("TON.COM", 200), TTimingId::tiZ9001);
  return path;
}

// Converts with sox; false when sox failed.
bool Sox(const std::string& args) { return std::system(("sox " + args + " 2>/dev/null").c_str()) == 0; }

TEST(ReadRecordingFile, EveryFormatAndChannelIsRead) {
  TempDir dir;
  const std::string wav = EncodedWav(dir);
  const struct {
    const char* name;
    const char* sox;  // options of the output
    std::size_t channels;
  } cases[] = {
      {"mono.wav", "", 1},
      {"stereo16.wav", "-b 16 -c 2", 2},
      {"float.wav", "-e floating-point -b 32", 1},
      {"s24.aiff", "-b 24 -r 44100", 1},
      {"s32.wav", "-b 32 -r 48000", 1},
      {"band.flac", "-b 16 -c 2", 2},
      {"band.ogg", "-r 44100", 1},
      {"band.mp3", "-C 128 -r 44100", 1},
      {"band8k.wav", "-b 8 -r 8000", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(Sox(wav + " " + c.sox + " " + path));
    const std::vector<TRecording> channels = ReadRecordingFile(path);
    ASSERT_EQ(channels.size(), c.channels);
    for (const TRecording& r : channels) EXPECT_EQ(r.Path, path);
  }
}

// Asked to stop (a window closed while it reads), the reading ends before the first
// chunk, through libsndfile and through libFLAC alike; asked nothing, it reads all.
TEST(ReadRecordingFile, EndsEarlyWhenAskedToStop) {
  TempDir dir;
  const std::string wav = EncodedWav(dir);
  for (const char* name : {"band.wav", "band.flac"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(std::string("x-") + name);
    ASSERT_TRUE(Sox(wav + " " + path));
    std::atomic<bool> stop(false);
    EXPECT_FALSE(ReadRecordingFile(path, TDecoderMessages::dmPassed, &stop).at(0).Blocks.empty());
    stop = true;
    const std::vector<TRecording> stopped = ReadRecordingFile(path, TDecoderMessages::dmPassed, &stop);
    EXPECT_TRUE(stopped.at(0).Blocks.empty());
    EXPECT_EQ(stopped.at(0).Samples, 0);
  }
}

// A file that is no audio is named in the message, in German.
TEST(ReadRecordingFile, NoAudioNamesTheFile) {
  TempDir dir;
  const std::string text = dir.Write("brief.txt", {'H', 'a', 'l', 'l', 'o', '\n'});
  const std::string fifo = dir.File("rohr.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {text,
       "Datei \"" + text + "\" ist keine lesbare Tonaufnahme. Das Format ist unbekannt oder die Datei ist beschädigt"},
      // The refusals of every file opened for reading (TReadFile), with the name unquoted.
      {dir.File("fehlt.wav"),
       "Datei " + dir.File("fehlt.wav") + " kann nicht geöffnet werden. Die Datei oder das Verzeichnis existiert nicht"},
      {dir.Path().string(), "Datei " + dir.Path().string() + " kann nicht geöffnet werden. Das ist ein Verzeichnis"},
      {fifo, "Datei " + fifo + " kann nicht geöffnet werden. Das ist keine gewöhnliche Datei"},
  };
  for (const auto& c : cases) {
    try {
      ReadRecordingFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ReadRecordingFile, RateBelowTheLowestIsRefused) {
  TempDir dir;
  const std::string slow = dir.File("langsam.wav");
  ASSERT_TRUE(Sox(EncodedWav(dir) + " -r 4000 " + slow));
  try {
    ReadRecordingFile(slow);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Die Abtastrate 4000 Hz liegt nicht zwischen 8000 und 192000 Hz"),
              std::string::npos)
        << e.what();
  }
}

// Sends this process's stderr into a file while it lives, so that a test sees what
// reached it.
class TStderrToFile {
public:
  explicit TStderrToFile(const std::string& path)
      : FSaved(::dup(STDERR_FILENO)), FFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    ::dup2(FFile, STDERR_FILENO);
  }
  ~TStderrToFile() {
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
    ::close(FFile);
  }
  ino_t Inode() const {
    struct stat st {};
    ::fstat(FFile, &st);
    return st.st_ino;
  }

private:
  int FSaved, FFile;
};

ino_t StderrInode() {
  struct stat st {};
  ::fstat(STDERR_FILENO, &st);
  return st.st_ino;
}

// An MP3 that libmpg123 reads on, with an English line on stderr for each damaged frame.
std::vector<std::uint8_t> DamagedMp3(const TempDir& dir) {
  const std::string mp3 = dir.File("band.mp3");
  EXPECT_TRUE(Sox(EncodedWav(dir) + " -C 128 " + mp3));
  std::vector<std::uint8_t> bytes = ReadBytes(mp3);
  for (int site = 0; site < 40; ++site) {
    const std::size_t from = bytes.size() * static_cast<std::size_t>(30 + site) / 100;
    for (std::size_t i = from; i < from + 4; ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 17);
  }
  return bytes;
}

// What libmpg123 writes on stderr about a damaged MP3 is taken when asked for: it makes
// the recording's fault instead of reaching the user.
TEST(ReadRecordingFile, CapturedDecoderMessagesMakeTheFaultAndNeverReachStderr) {
  TempDir dir;
  const std::string mp3 = dir.Write("kaputt.mp3", DamagedMp3(dir));
  const std::string log = dir.File("stderr.txt");
  std::vector<TRecording> captured, passed;
  {
    TStderrToFile redirect(log);
    captured = ReadRecordingFile(mp3, TDecoderMessages::dmCaptured);
    EXPECT_EQ(StderrInode(), redirect.Inode());  // put back
  }
  EXPECT_TRUE(ReadBytes(log).empty());
  ASSERT_EQ(captured.size(), 1u);
  ASSERT_TRUE(captured[0].Fault.has_value());
  EXPECT_EQ(captured[0].Fault->Reason, "Der Decoder meldet beschädigte Daten.");
  EXPECT_GT(captured[0].Fault->At, 0.0);
  {
    TStderrToFile redirect(log);
    passed = ReadRecordingFile(mp3, TDecoderMessages::dmPassed);
  }
  EXPECT_FALSE(ReadBytes(log).empty());  // the decoder's own lines
  EXPECT_FALSE(passed[0].Fault.has_value());
  EXPECT_EQ(passed[0].Blocks.size(), captured[0].Blocks.size());
}

// stderr is put back however the reading ends: here with the exception for a file that
// is no audio.
TEST(ReadRecordingFile, StderrIsPutBackWhenTheReadingFails) {
  TempDir dir;
  const std::string text = dir.Write("brief.txt", {'H', 'a', 'l', 'l', 'o', '\n'});
  TStderrToFile redirect(dir.File("stderr.txt"));
  EXPECT_THROW(ReadRecordingFile(text, TDecoderMessages::dmCaptured), Exception);
  EXPECT_EQ(StderrInode(), redirect.Inode());
  const std::vector<std::uint8_t> bytes = ReadBytes(EncodedWav(dir));
  EXPECT_THROW(ReadRecordingMemory(bytes.data(), 20, "speicher", TDecoderMessages::dmCaptured), Exception);
  EXPECT_EQ(StderrInode(), redirect.Inode());
}

// Found with a damaged FLAC file: libsndfile stopped at a frame it could not sync to, or
// put silence in place of a frame with a wrong check sum, without a word either way.
// libFLAC names the damage, and the reading goes on after it with places unchanged.
TEST(ReadRecordingMemory, DamagedFlacFramesAreNamedAndTheRestIsRead) {
  TempDir dir;
  const std::string flac = dir.File("band.flac");
  ASSERT_TRUE(Sox(EncodedWav(dir) + " -b 16 " + flac));
  const std::vector<std::uint8_t> clean = ReadBytes(flac);
  const std::vector<TRecording> before = ReadRecordingMemory(clean.data(), clean.size(), "band.flac");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before[0].Fault.has_value());
  for (const std::size_t percent : {50, 70}) {
    SCOPED_TRACE(percent);
    std::vector<std::uint8_t> bytes = clean;
    const std::size_t from = bytes.size() * percent / 100;
    for (std::size_t i = from; i < from + 64; ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 17);
    const std::vector<TRecording> r = ReadRecordingMemory(bytes.data(), bytes.size(), "band.flac");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].Fault.has_value());
    EXPECT_NE(r[0].Fault->Reason.find("Die FLAC-Daten sind beschädigt"), std::string::npos) << r[0].Fault->Reason;
    EXPECT_GT(r[0].Fault->At, 0.0);
    // The last block is read, at its place.
    ASSERT_FALSE(r[0].Blocks.empty());
    EXPECT_EQ(r[0].Blocks.back().Number(), LastBlockNumber);
    EXPECT_NEAR(r[0].Blocks.back().Start, before[0].Blocks.back().Start, 0.001);
  }
}

// A WAV file cut off gave no warning: libsndfile takes the bytes there as the length.
// Its header's length is what was lost to; a header whose length is left open (as a
// stream writes it) is no fault.
TEST(ReadRecordingMemory, WavShorterThanItsHeaderSaysIsAFault) {
  TempDir dir;
  const std::vector<std::uint8_t> whole = ReadBytes(EncodedWav(dir));
  const double seconds = static_cast<double>(whole.size() - 44) / 22050;  // 8 bits, mono
  for (const std::size_t keep : {whole.size() * 6 / 10, std::size_t{44}}) {
    SCOPED_TRACE(keep);
    const std::vector<TRecording> r = ReadRecordingMemory(whole.data(), keep, "band.wav");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].Fault.has_value());
    ASSERT_TRUE(r[0].Fault->LostFrom.has_value());
    EXPECT_NEAR(*r[0].Fault->LostFrom, static_cast<double>(keep - 44) / 22050, 0.001);
    ASSERT_TRUE(r[0].Fault->Declared.has_value());
    EXPECT_NEAR(*r[0].Fault->Declared, seconds, 0.001);
  }
  std::vector<std::uint8_t> open = whole;
  for (std::size_t i = 40; i < 44; ++i) open[i] = 0xFF;  // the data chunk's length
  open.resize(whole.size() * 6 / 10);
  EXPECT_FALSE(ReadRecordingMemory(open.data(), open.size(), "strom.wav")[0].Fault.has_value());
}

TEST(ReadRecordingMemory, ReadsWhatTheFileHolds) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = ReadBytes(EncodedWav(dir));
  EXPECT_EQ(ReadRecordingMemory(bytes.data(), bytes.size(), "speicher").size(), 1u);
  // Cut inside its header, and nothing at all.
  for (std::size_t size : {std::size_t{20}, std::size_t{0}})
    EXPECT_THROW(ReadRecordingMemory(bytes.data(), size, "speicher"), Exception);
}

}  // namespace

// A view reads a few seconds of one channel out of an hour: the samples of exactly that
// range, in every format, and none beyond the end.
TEST(ReadRecordingSamples, GivesOneChannelOfARangeExactly) {
  TempDir dir;
  // 3 s at 8000 Hz, stereo: left counts up, right down, every value distinct in 16 bits.
  constexpr int Rate = 8000, Frames = 3 * Rate;
  std::vector<std::uint8_t> raw;
  const auto value = [](int channel, int frame) {
    return static_cast<std::int16_t>(channel == 0 ? frame - Frames / 2 : Frames / 2 - frame);
  };
  for (int i = 0; i < Frames; ++i)
    for (int c = 0; c < 2; ++c) {
      const auto v = static_cast<std::uint16_t>(value(c, i));
      raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
      raw.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  const std::string in = dir.Write("zahlen.raw", raw);
  const struct {
    const char* name;
    int channel;
    std::int64_t first, count, expected;
  } cases[] = {
      {"zahlen.wav", 0, 0, 100, 100},
      {"zahlen.wav", 1, 12345, 2000, 2000},
      {"zahlen.wav", 0, Frames - 50, 1000, 50},  // the end comes first
      {"zahlen.wav", 1, Frames + 10, 100, 0},    // beyond the end
      {"zahlen.flac", 1, 20000, 3000, 3000},
      {"zahlen.aiff", 0, 7, 9000, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ab " + std::to_string(c.first));
    const std::string path = dir.File(c.name);
    if (!std::filesystem::exists(path)) {
      ASSERT_TRUE(Sox("-t raw -r 8000 -e signed -b 16 -c 2 " + in + " " + path));
    }
    const std::vector<float> got = ReadRecordingSamples(path, c.channel, c.first, c.count);
    ASSERT_EQ(static_cast<std::int64_t>(got.size()), c.expected);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::lround(got[i] * 32768.0f), value(c.channel, static_cast<int>(c.first) + static_cast<int>(i))) << i;
  }
  EXPECT_THROW(ReadRecordingSamples(dir.File("zahlen.wav"), 2, 0, 10), Exception);
}
