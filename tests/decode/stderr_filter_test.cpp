// SPDX-License-Identifier: MIT
// The filter on stderr for a program whose other threads write there: the decoder's own
// lines are counted and kept from the user, every other line passes; with it in, a
// damaged MP3 is told as `read` tells it. The filter stays in for the rest of the
// process: this program is its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "decode/audio_file.h"
#include "decode/stderr_filter.h"
#include "report/read_report.h"
#include "signal/wav_file.h"
#include "tests/common/temp_dir.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

TEST(StderrFilter, TellsTheDecodersLinesFromAllOthers) {
  struct TCase {
    const char* Line;
    bool Decoder;
  };
  for (const TCase& c : {
           TCase{"[src/libmpg123/layer3.c:INT123_do_layer3():1801] error: dequantization failed!", true},
           TCase{"[../src/libmpg123/parse.c:skip_junk():1276] error: Giving up", true},
           TCase{"Note: Illegal Audio-MPEG-Header 0x00000000 at offset 12345.", true},
           TCase{"Note: Trying to resync...", true},
           TCase{"Note: Skipped 1024 bytes in input.", true},
           TCase{"qt.qpa.xcb: could not connect to display", false},
           TCase{"[Qt] libmpg123/ said nothing", false},
           TCase{"[warn] something else]", false},
           TCase{"Warnung: Aufnahme a.mp3 ...", false},
           TCase{"", false},
       })
    EXPECT_EQ(IsDecoderLine(c.Line), c.Decoder) << c.Line;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The encoder's signal of a small file as an MP3 with damaged frames (libmpg123 reads on
// and writes an English line for each).
std::string DamagedMp3(const TempDir& dir) {
  TEncoder encoder;
  const std::string wav = dir.File("band.wav"), mp3 = dir.File("kaputt.mp3");
  WriteWAVFile(encoder, wav, McImage("TON.COM", 200), TTimingId::tiZ9001);
  EXPECT_EQ(std::system(("sox " + wav + " -C 128 " + mp3 + " 2>/dev/null").c_str()), 0);
  std::vector<std::uint8_t> bytes = ReadBytes(mp3);
  for (int site = 0; site < 40; ++site) {
    const std::size_t from = bytes.size() * static_cast<std::size_t>(30 + site) / 100;
    for (std::size_t i = from; i < from + 4; ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 17);
  }
  return dir.Write("kaputt.mp3", bytes);
}

TEST(StderrFilter, KeepsTheDecodersLinesAndPassesTheRest) {
  TempDir dir;
  const std::string mp3 = DamagedMp3(dir);
  // What reaches the user: a file standing in for the terminal.
  const std::string log = dir.File("stderr.txt");
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_GE(::dup2(file, STDERR_FILENO), 0);
  ::close(file);
  ASSERT_TRUE(TStderrFilter::Install());
  ASSERT_TRUE(TStderrFilter::Install());  // once only
  // Counted at once, whoever wrote before the question.
  const std::uint64_t before = TStderrFilter::DecoderLines();
  std::thread other([] { std::fputs("Ein Fenster meldet etwas.\n", stderr); });
  std::fputs("[src/libmpg123/frame.c:x():1] error: test\n", stderr);
  other.join();
  std::fputs("Weiter? ", stderr);
  EXPECT_EQ(TStderrFilter::DecoderLines(), before + 1);
  // A damaged MP3 read with the decoder's messages taken: the recording's fault, at the
  // place `read` gives it (which holds stderr itself).
  const std::vector<TRecording> read = ReadRecordingFile(mp3, TDecoderMessages::dmCaptured);
  ASSERT_FALSE(read.empty());
  ASSERT_TRUE(read[0].Fault.has_value());
  EXPECT_GT(TStderrFilter::DecoderLines(), before + 1);
  const std::string out = dir.File("cli");
  const std::string json = dir.File("read.json");
  std::system((std::string(BANDLAUF_CLI) + " read " + mp3 + " -o " + out + " --json >" + json + " 2>/dev/null").c_str());
  const nlohmann::json j = nlohmann::json::parse(ReadText(json));
  EXPECT_EQ(RecordingWarnings(read), j["warnings"].get<std::vector<std::string>>());
  std::fputs("\nEnde.\n", stderr);
  TStderrFilter::DecoderLines();  // everything before looked at
  const std::string seen = ReadText(log);
  EXPECT_NE(seen.find("Ein Fenster meldet etwas.\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Weiter? \nEnde.\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("libmpg123"), std::string::npos) << seen;
}

}  // namespace
