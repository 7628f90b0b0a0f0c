// SPDX-License-Identifier: MIT
// bandlauf-cli read on recordings as they come from real decks and sound cards: the
// encoder's WAV, damaged with sox (rates, sample formats, channels, speed, band, noise,
// offset, clipping, MP3), read back into exact tape files; three worn copies of one tape
// merged; and recordings that hold no tape at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <nlohmann/json.hpp>

#include "common/format.h"
#include "tests/cli/run_cli.h"
#include "tests/decode/read_blocks.h"

using namespace bandlauf;

namespace {

std::vector<TKCBinaryFile> Files(const std::string& tape, const TempDir& dir) {
  if (tape == "zwei") return {McImage("EINS.COM", 700), BasicImage("ZWEI", 300)};
  if (tape == "lang") {  // a memory dump of more than 255 blocks, made a tape file by `tap`
    std::vector<std::uint8_t> dump(40000);
    for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 97 + i / 251);
    const std::string tap = dir.File("speicher.tap");
    EXPECT_EQ(Cli("tap " + dir.Write("SPEICHER.BIN", dump) + " " + tap, dir).exitCode, 0);
    const std::vector<std::uint8_t> bytes = ReadBytes(tap);
    return {TKCBinaryFile(bytes.begin() + TapeMagic.size(), bytes.end())};
  }
  return {McImage("EINS.COM", 700)};
}

// Runs a shell command, its output into the test log; returns the exit code.
int Sh(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The RMS amplitude of an audio file (full scale 1), as sox measures it.
double Rms(const std::string& path) {
  FILE* p = ::popen(("sox " + path + " -n stat 2>&1").c_str(), "r");
  char line[256];
  double rms = -1;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "RMS amplitude: %lf", &rms) == 1) break;
  ::pclose(p);
  return rms;
}

// Mixes white noise into path at the given wideband signal-to-noise ratio.
void AddNoise(const std::string& path, double snrDb, const TempDir& dir) {
  const std::string noise = dir.File("rauschen.wav");
  const std::string mixed = dir.File("gemischt.wav");
  ASSERT_EQ(Sh("sox -R " + path + " -b 32 -e floating-point " + noise + " synth whitenoise"), 0);
  const double gain = Rms(path) / Rms(noise) / std::pow(10.0, snrDb / 20);
  ASSERT_GT(gain, 0);
  ASSERT_EQ(Sh("sox -R -m -v 1 " + path + " -v " + std::to_string(gain) + " " + noise + " -b 16 " + mixed), 0);
  std::filesystem::rename(mixed, path);
}

struct RoundTrip {
  const char* Name;
  const char* Tape;  // "eins": one MC file, "zwei": MC and BASIC, "lang": 313 blocks
  int Timing;
  int Volume;
  const char* Format;   // sox output options
  const char* Effects;  // sox effects
  double SnrDb;         // white noise mixed in afterwards (0: none)
  const char* Ext = "wav";
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.Name; }

class ReadDamaged : public testing::TestWithParam<RoundTrip> {};

TEST_P(ReadDamaged, EveryFileIsReadExactly) {
  const RoundTrip& c = GetParam();
  TempDir dir;
  const std::vector<TKCBinaryFile> files = Files(c.Tape, dir);
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  const std::string clean = dir.File("sauber.wav");
  const std::string damaged = dir.File(std::string("aufnahme.") + c.Ext);
  ASSERT_EQ(Cli("wav " + tap + " " + clean + " --timing " + std::to_string(c.Timing) + " --volume " +
                    std::to_string(c.Volume),
                dir)
                .exitCode,
            0);
  ASSERT_EQ(Sh("sox -R -V1 " + clean + " " + c.Format + " " + damaged + " " + c.Effects), 0);
  if (c.SnrDb > 0) AddNoise(damaged, c.SnrDb, dir);
  const Result r = Cli("read " + damaged + " -o " + dir.File("aus") + " --json", dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["files"].size(), files.size()) << r.err;
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(ReadBytes(j["files"][i]["path"]), TapeFileOf({files[i]})) << j["files"][i]["path"];
}

// Timings: 0 Z9001, 1 Z9001-Turbo (2x), 2 fastsync, 3 slowsync.
const RoundTrip RoundTrips[] = {
    // every timing, volumes 2..7, the encoder's own WAV
    {"Z9001_Lautstaerke2", "eins", 0, 2, "", "", 0},
    {"Turbo_Lautstaerke3", "zwei", 1, 3, "", "", 0},
    {"Fastsync_Lautstaerke5", "zwei", 2, 5, "", "", 0},
    {"Slowsync_Lautstaerke6", "eins", 3, 6, "", "", 0},
    {"Z9001_Lautstaerke7", "zwei", 0, 7, "", "", 0},
    {"Turbo_Lang_44100Hz", "lang", 1, 4, "-r 44100 -b 16", "", 0},
    // sample rates and formats, channels
    // Turbo at 8000 Hz is left out: its 0-bit wave (3675 Hz) is at the Nyquist limit and
    // comes out as one or two samples.
    {"Rate8000", "eins", 0, 4, "-r 8000 -b 16", "", 0},
    {"Rate44100", "zwei", 1, 4, "-r 44100 -b 16", "", 0},
    {"Rate96000_24Bit", "eins", 1, 4, "-r 96000 -b 24", "", 0},
    {"Bit16", "eins", 0, 4, "-b 16", "", 0},
    {"Bit32", "eins", 1, 4, "-b 32", "", 0},
    {"Float", "eins", 0, 4, "-e floating-point -b 32", "", 0},
    {"Stereo", "eins", 1, 4, "-c 2", "", 0},
    {"Bit8_Lautstaerke2_44100Hz", "eins", 0, 2, "-r 44100 -b 8", "", 0},
    {"Turbo_Bit8_Lautstaerke2_Bandpass", "eins", 1, 2, "-b 8", "sinc 200-4500", 0},
    // the deck and the cable
    {"Invertiert", "zwei", 0, 4, "", "vol -1", 0},
    {"Invertiert_Turbo", "eins", 1, 4, "-b 16", "vol -1", 0},
    {"Langsamer0_9", "eins", 0, 4, "-b 16", "speed 0.9", 0},
    {"Schneller1_1", "eins", 0, 4, "-b 16", "speed 1.1", 0},
    {"Turbo_Langsamer0_9", "eins", 1, 4, "-b 16", "speed 0.9", 0},
    {"Turbo_Schneller1_1", "eins", 1, 4, "-b 16", "speed 1.1", 0},
    {"Bandpass200_4500", "zwei", 0, 4, "-b 16", "sinc 200-4500", 0},
    {"Turbo_Bandpass200_4500", "eins", 1, 4, "-b 16", "sinc 200-4500", 0},
    {"Rauschen12dB", "eins", 0, 4, "-b 16", "", 12},
    {"Turbo_Rauschen12dB", "eins", 1, 4, "-b 16", "", 12},
    {"Gleichspannung_Pegeldrift", "eins", 0, 4, "-b 16", "tremolo 0.2 60 dcshift 0.2", 0},
    {"Uebersteuert", "eins", 0, 4, "-b 16", "sinc 200-4500 gain 18", 0},
    {"Mp3_128k", "zwei", 0, 4, "-C 128", "", 0, "mp3"},
    {"Turbo_Mp3_128k", "eins", 1, 4, "-C 128", "", 0, "mp3"},
    // combined
    {"Kombiniert_Deck", "zwei", 0, 3, "-r 44100 -b 16 -c 2", "vol -1 speed 1.05 sinc 200-4500 dcshift 0.1", 12},
    {"Kombiniert_Turbo", "eins", 1, 4, "-r 48000 -e floating-point -b 32", "speed 0.95 sinc 200-4500 gain 12", 0},
    {"Kombiniert_Turbo_Rauschen", "zwei", 1, 5, "-r 44100 -b 16 -c 2", "vol -1 speed 1.05 sinc 200-4500", 12},
    {"Kombiniert_Mp3", "eins", 0, 2, "-r 44100 -C 128", "sinc 200-4500 tremolo 0.3 40", 0, "mp3"},
};

INSTANTIATE_TEST_SUITE_P(Sox, ReadDamaged, testing::ValuesIn(RoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.Name); });

// The offset of the first sample in a WAV file's bytes.
std::size_t WavData(const std::vector<std::uint8_t>& wav) {
  std::size_t at = 12;
  while (at + 8 <= wav.size() && std::string(wav.begin() + at, wav.begin() + at + 4) != "data")
    at += 8 + (wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | std::size_t{wav[at + 7]} << 24);
  return at + 8;
}

// The encoder's 8-bit WAV with the samples from `from` seconds on, for `seconds`, silent:
// a dropout of the tape.
std::vector<std::uint8_t> WithDropout(std::vector<std::uint8_t> wav, double from, double seconds) {
  const std::size_t rate = wav[24] | wav[25] << 8 | wav[26] << 16;
  const std::size_t first = WavData(wav) + static_cast<std::size_t>(from * rate);
  const std::size_t end = std::min(wav.size(), first + static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = first; i < end; ++i) wav[i] = 0x80;
  return wav;
}

// One tape recorded three times, each copy with a dropout in another block: each copy
// alone is incomplete or bad and names the places; the three together give the file.
TEST(ReadCli, ThreeCopiesWithDropoutsInDifferentBlocksMakeOneGoodFile) {
  TempDir dir;
  const std::vector<TKCBinaryFile> files = {McImage("DREI.COM", 1000)};
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  const std::string clean = dir.File("sauber.wav");
  ASSERT_EQ(Cli("wav " + tap + " " + clean, dir).exitCode, 0);
  const Result first = Cli("read " + clean + " -o " + dir.File("sauber") + " --json", dir);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const nlohmann::json blocks = nlohmann::json::parse(first.out)["files"][0]["blocks"];
  std::string copies;
  for (int copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE(copy);
    const std::size_t block = 1 + 2 * static_cast<std::size_t>(copy);
    const double start = blocks[block]["start"].get<double>();
    const std::string path = dir.Write("kopie" + std::to_string(copy) + ".wav",
                                       WithDropout(ReadBytes(clean), start + 0.2, 0.3));
    copies += " " + path;
    const Result alone = Cli("read " + path + " -o " + dir.File("allein" + std::to_string(copy)), dir);
    EXPECT_EQ(alone.exitCode, 1) << alone.err;
    // The damaged block is named with its place in the recording (m:ss.s).
    const std::string name = "  Block " + Hex2(blocks[block]["number"].get<std::uint8_t>()) + " ";
    const std::size_t line = alone.err.find(name);
    ASSERT_NE(line, std::string::npos) << alone.err;
    const std::string text = alone.err.substr(line, alone.err.find('\n', line) - line);
    EXPECT_NE(text.find(" bei " + MinSecTenths(start) + " in " + path), std::string::npos) << text;
  }
  const Result merged = Cli("read" + copies + " -o " + dir.File("aus") + " --json", dir);
  EXPECT_EQ(merged.exitCode, 0) << merged.err;
  const nlohmann::json j = nlohmann::json::parse(merged.out);
  ASSERT_EQ(j["files"].size(), 1u) << merged.err;
  EXPECT_EQ(j["files"][0]["ok"], true);
  EXPECT_EQ(ReadBytes(j["files"][0]["path"]), TapeFileOf(files));
}

// Found in a float recording: one NaN sample ended the reading, the files after it were
// never found and the exit code was 0; infinity was clipped into a clean sample.
TEST(ReadCli, SampleThatIsNoNumberDamagesItsBlockAndTheFilesAfterItAreRead) {
  TempDir dir;
  const std::vector<TKCBinaryFile> files = Files("zwei", dir);
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  const std::string clean = dir.File("sauber.wav");
  ASSERT_EQ(Cli("wav " + tap + " " + clean, dir).exitCode, 0);
  const Result first = Cli("read " + clean + " -o " + dir.File("sauber") + " --json", dir);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const nlohmann::json block = nlohmann::json::parse(first.out)["files"][0]["blocks"][2];
  const std::string floats = dir.File("float.wav");
  ASSERT_EQ(Sh("sox -R -V1 " + clean + " -e floating-point -b 32 " + floats), 0);
  const std::vector<std::uint8_t> samples = ReadBytes(floats);
  for (const float value : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
    SCOPED_TRACE(value);
    std::vector<std::uint8_t> wav = samples;
    // In the middle of the first file's third block.
    const std::size_t at = WavData(wav) + 4 * static_cast<std::size_t>((block["start"].get<double>() + 0.6) * SampleRate);
    std::memcpy(&wav[at], &value, sizeof value);
    const std::string path = dir.Write("kaputt.wav", wav);
    const std::string out = dir.File("aus" + std::to_string(std::signbit(value)) + std::to_string(std::isnan(value)));
    const Result r = Cli("read " + path + " -o " + out + " --json", dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["files"].size(), 2u) << r.err;
    EXPECT_EQ(j["files"][0]["ok"], false);
    EXPECT_EQ(j["files"][0]["complete"], true);
    EXPECT_EQ(j["files"][0]["blocks"][2]["ok"], false);
    EXPECT_NE(r.err.find("  Block 02 fehlerhaft (Welle unsicher) bei " + MinSecTenths(block["start"]) + " in " + path),
              std::string::npos)
        << r.err;
    EXPECT_EQ(j["files"][1]["ok"], true);
    EXPECT_EQ(ReadBytes(j["files"][1]["path"]), TapeFileOf({files[1]}));
  }
}

struct BrokenFile {
  const char* Name;
  const char* Sox;     // output options of the compressed recording
  const char* Ext;
  // Bytes overwritten at Sites places spread from the share From of the file's bytes
  // to To, Bytes at each.
  double From, To;
  int Sites;
  std::size_t Bytes;
  std::size_t Found;  // files found at least: the first lies before the damage
  const char* Lost;   // what the warning says was lost
  // The share of the file's bytes kept, or with a share of 0 the first KeepBytes only (a
  // file cut off).
  double Keep = 1;
  std::size_t KeepBytes = 0;
};

void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.Name; }

class ReadBroken : public testing::TestWithParam<BrokenFile> {};

// Found with damaged files: a corrupt FLAC frame made libsndfile stop early, and an
// MP3's damage did too while libmpg123 wrote English lines on stderr; the files after
// were lost without a word and the exit code was 0. Now: one German warning with the
// place, the files before are written, exit code 1, no line of the decoder.
TEST_P(ReadBroken, GivesOneGermanWarningWithThePlaceAndKeepsWhatWasRead) {
  const BrokenFile& c = GetParam();
  TempDir dir;
  const std::vector<TKCBinaryFile> files = Files("zwei", dir);
  const std::string tap = dir.Write("band.tap", TapeFileOf(files));
  const std::string clean = dir.File("sauber.wav");
  const std::string path = dir.File(std::string("aufnahme.") + c.Ext);
  ASSERT_EQ(Cli("wav " + tap + " " + clean, dir).exitCode, 0);
  ASSERT_EQ(Sh("sox -R -V1 " + clean + " " + c.Sox + " " + path), 0);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  for (int site = 0; site < c.Sites; ++site) {
    const double share = c.From + (c.To - c.From) * site / c.Sites;
    const auto from = static_cast<std::size_t>(share * static_cast<double>(bytes.size()));
    for (std::size_t i = from; i < from + c.Bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 17);
  }
  bytes.resize(c.Keep > 0 ? static_cast<std::size_t>(c.Keep * static_cast<double>(bytes.size())) : c.KeepBytes);
  dir.Write(std::string("aufnahme.") + c.Ext, bytes);

  const Result r = Cli("read " + path + " -o " + dir.File("aus") + " --json", dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string warning = "bandlauf-cli: Warnung: Aufnahme " + path + ": ";
  const std::size_t at = r.err.find(warning);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;  // one only
  const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
  EXPECT_NE(line.find(c.Lost), std::string::npos) << line;
  // Every other line is the summary's: the files written, their details, the count.
  std::istringstream lines(r.err);
  for (std::string l; std::getline(lines, l);)
    EXPECT_TRUE(l == line || l.rfind(dir.File("aus/"), 0) == 0 || l.rfind("  ", 0) == 0 ||
                l.find(" gefunden") != std::string::npos)
        << l;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["warnings"], nlohmann::json::array({line.substr(std::string("bandlauf-cli: Warnung: ").size())}));
  // The first file lies before the damage and is written exactly.
  ASSERT_GE(j["files"].size(), c.Found) << r.err;
  if (c.Found > 0) EXPECT_EQ(ReadBytes(j["files"][0]["path"]), TapeFileOf({files[0]})) << r.err;
}

const BrokenFile BrokenFiles[] = {
    // libsndfile lost the FLAC decoder's sync here and stopped; libFLAC goes on after
    // the damage and finds the second file.
    {"Flac", "-b 16", "flac", 0.7, 0.7, 1, 64, 2, " nicht lesbar, als Stille gelesen. Die FLAC-Daten sind beschädigt ("},
    // libmpg123 finds no frame header for a while and gives up.
    {"Mp3", "-C 128", "mp3", 0.7, 0.7, 1, 2000, 1, " bis zum Ende nicht lesbar. Der Decoder meldet beschädigte Daten."},
    // libmpg123 reads on, with a line for each damaged frame.
    {"Mp3_VieleStellen", "-C 128", "mp3", 0.7, 0.95, 40, 4, 2, " vielleicht nicht richtig gelesen. Der Decoder meldet"},
    // A WAV file cut off (its data chunk shorter than its header says) and one of its
    // header only: libsndfile takes what is there as the length, without a word.
    {"Wav_Abgeschnitten", "-b 16", "wav", 0, 0, 0, 0, 1,
     " bis zum Ende bei 0:", 0.7},
    {"Wav_NurKopf", "-b 16", "wav", 0, 0, 0, 0, 0, ".wav: ab 0:00.0 bis zum Ende bei 0:", 0, 44},
};

INSTANTIATE_TEST_SUITE_P(Kaputt, ReadBroken, testing::ValuesIn(BrokenFiles),
                         [](const testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.Name); });

struct BadRecording {
  const char* Name;
  const char* Make;     // sox command line making IN (a tape's WAV is at TAPE)
  const char* Message;  // in the summary or the error message
};

void PrintTo(const BadRecording& c, std::ostream* os) { *os << c.Name; }

class ReadBad : public testing::TestWithParam<BadRecording> {};

// Recordings without a readable tape: a German message or report, exit code 1, no crash.
TEST_P(ReadBad, ReportedInGermanWithExitCode1) {
  const BadRecording& c = GetParam();
  TempDir dir;
  const std::string tap = dir.Write("band.tap", TapeFileOf({McImage("EINS.COM", 700)}));
  ASSERT_EQ(Cli("wav " + tap + " " + dir.File("band.wav"), dir).exitCode, 0);
  std::string make = c.Make;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"IN", dir.File("aufnahme.wav")},
                                   {"TAPE", dir.File("band.wav")}})
    // From after each replacement on: a path may itself hold the letters of a key.
    for (std::size_t at = 0; (at = make.find(key, at)) != std::string::npos; at += value.size())
      make.replace(at, key.size(), value);
  ASSERT_EQ(Sh(make), 0) << make;
  const Result r = Cli("read " + dir.File("aufnahme.wav") + " -o " + dir.File("aus") + " --json", dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(c.Message), std::string::npos) << r.err;
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
}

const BadRecording BadRecordings[] = {
    {"LeereDatei", "touch IN", "ist keine lesbare Tonaufnahme."},
    {"NullSamples", "sox -R -V1 -n -r 22050 -b 8 -c 1 IN trim 0 0", "Keine Datei gefunden."},
    {"Stille", "sox -R -V1 -n -r 22050 -b 16 IN trim 0 3", "Keine Datei gefunden."},
    {"NurRauschen", "sox -R -V1 -n -r 22050 -b 16 IN synth 5 whitenoise", "Keine Datei gefunden."},
    // the lead-in is about 5.7 s, a block about 1.1 s: cut in the middle of the fourth block
    {"MittenImBlockAbgeschnitten", "sox -R -V1 TAPE IN trim 0 9.5", ", unvollständig"},
};

INSTANTIATE_TEST_SUITE_P(Sox, ReadBad, testing::ValuesIn(BadRecordings),
                         [](const testing::TestParamInfo<BadRecording>& info) { return std::string(info.param.Name); });

}  // namespace
