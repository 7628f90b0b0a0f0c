// SPDX-License-Identifier: MIT
// Recordings in audio files: formats and channels through libsndfile, and files that
// are no recording.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/errors.h"
#include "decode/audio_file.h"
#include "signal/output_run.h"
#include "tests/common/temp_dir.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

// The encoder's signal of a small file as a WAV file in dir.
std::string EncodedWav(const TempDir& dir) {
  TEncoder encoder;
  const std::string path = dir.File("band.wav");
  WriteWAVFile(encoder, path, McImage("TON.COM", 200), 0);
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

// A file that is no audio is named in the message, in German.
TEST(ReadRecordingFile, NoAudioNamesTheFile) {
  TempDir dir;
  const std::string text = dir.Write("brief.txt", {'H', 'a', 'l', 'l', 'o', '\n'});
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {text,
       "Datei \"" + text + "\" ist keine lesbare Tonaufnahme. Das Format ist unbekannt oder die Datei ist beschädigt"},
      {dir.File("fehlt.wav"), "Datei \"" + dir.File("fehlt.wav") +
                                  "\" kann nicht geöffnet werden. Die Datei oder das Verzeichnis existiert nicht"},
      {dir.Path().string(),
       "Datei \"" + dir.Path().string() + "\" kann nicht geöffnet werden. Das ist ein Verzeichnis"},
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

TEST(ReadRecordingMemory, ReadsWhatTheFileHolds) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = ReadBytes(EncodedWav(dir));
  EXPECT_EQ(ReadRecordingMemory(bytes.data(), bytes.size(), "speicher").size(), 1u);
  // Cut inside its header, and nothing at all.
  for (std::size_t size : {std::size_t{20}, std::size_t{0}})
    EXPECT_THROW(ReadRecordingMemory(bytes.data(), size, "speicher"), Exception);
}

}  // namespace
