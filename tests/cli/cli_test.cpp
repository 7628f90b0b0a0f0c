// SPDX-License-Identifier: MIT
// The command-line companion, run as a real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/cli/run_cli.h"
#include "tests/common/tape_fixtures.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

TEST(Cli, InfoAsTextAndJson) {
  TempDir dir;
  const Result text = Cli("info " + Example("speicher.bin"), dir);
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out,
            "Art:          MC\n"
            "Name.Typ:     SPEICHER.BIN\n"
            "AADR:         0300\n"
            "EADR:         0452\n"
            "SADR:         FFFF\n"
            "Erster Block: 0\n"
            "Größe:        516 Bytes\n"
            "Blöcke:       4\n"
            "Blocknummern: 00 01 02 FF\n");

  const Result json = Cli("info --json " + Example("zaehler.sss"), dir);
  EXPECT_EQ(json.exitCode, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"kind":"BASIC","name":"ZAEHLER","ext":"SSS","aadr":"0401",
      "eadr":"0427","sadr":"0000","firstBlock":1,"size":129,"blocks":[1]})"));
}

TEST(Cli, SavesBothLayoutsWithHeaderEdits) {
  TempDir dir;
  const std::string tap = dir.File("neu.tap");
  Result r = Cli("tap " + Example("hallo.kcc") + " " + tap + " --name GRUSS.KC --aadr 1000 --sadr=1000", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TTape tape = LoadTapeImage(tap);
  EXPECT_EQ(tape.TapeHeader.Name, "GRUSS");
  EXPECT_EQ(tape.TapeHeader.Ext, "KC");
  EXPECT_EQ(tape.TapeHeader.AADR, 0x1000);
  EXPECT_EQ(tape.TapeHeader.EADR, 0x1025);
  EXPECT_EQ(tape.TapeHeader.SADR, 0x1000);

  const std::string kcc = dir.File("neu.kcc");
  r = Cli("kcc " + tap + " " + kcc, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TKCBinaryFile image = tape.TapeImage;
  EXPECT_EQ(ReadBytes(kcc).size(), 256u);
  tape = LoadTapeImage(kcc);
  EXPECT_EQ(tape.TapeImage, image);
}

TEST(Cli, ErrorsWarningsAndExitCodes) {
  TempDir dir;
  struct Case {
    std::string args;
    int exitCode;
    std::string errPart;
  } cases[] = {
      {"", 2, "Aufruf: bandlauf-cli"},
      {"--help", 0, ""},
      {"info", 2, "info erwartet genau eine Datei"},
      {"zaubern x", 2, "unbekannter Befehl zaubern"},
      {"tap " + Example("hallo.tap") + " x --farbe rot", 2, "unbekannte Option --farbe"},
      {"tap " + Example("hallo.tap") + " x --name", 2, "Option --name erwartet einen Wert"},
      {"info " + dir.File("fehlt.tap"), 1,
       "Datei " + dir.File("fehlt.tap") + " kann nicht geöffnet werden. Die Datei oder das Verzeichnis existiert nicht"},
      {"tap " + Example("hallo.tap") + " " + dir.File("x.tap") + " --aadr 0x300", 1,
       "'$0x300' ist kein gültiger Integerwert"},
      {"kcc " + Example("hallo.tap") + " " + dir.File("fehlt/x.kcc"), 1, "kann nicht erstellt werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Cli(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  EXPECT_NE(Cli("--help", dir).out.find("Aufruf: bandlauf-cli"), std::string::npos);

  // A warning goes to stderr and the command still succeeds.
  std::vector<std::uint8_t> odd = ReadBytes(Example("hallo.tap"));
  odd.push_back(0x42);
  const Result w = Cli("info " + dir.Write("schief.tap", odd), dir);
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(w.err, "bandlauf-cli: Warnung: ungültiges OQ-Tape-Format (Länge stimmt nicht)\n");
}

// An unknown short option was taken as a file: "read -x a.wav -o aus" read on, wrote
// files and exited 1. Every unknown option, an option with a value given twice, and
// every other usage error exits 2 with the message and one line that points to the
// help, and writes nothing.
TEST(Cli, UsageErrorsNameTheFaultAndPointToTheHelp) {
  TempDir dir;
  const std::string wav = dir.File("band.wav");
  ASSERT_EQ(Cli("wav " + Example("hallo.tap") + " " + wav, dir).exitCode, 0);
  const std::string out = dir.File("aus");
  const std::string hallo = Example("hallo.tap");
  const std::pair<std::string, std::string> cases[] = {
      {"read -x " + wav + " -o " + out, "unbekannte Option -x"},
      {"read " + wav + " -v -o " + out, "unbekannte Option -v"},
      {"read " + wav + " -o " + out + " -j 0", "Option -j erwartet eine Zahl von 1 bis 999, nicht \"0\""},
      {"read " + wav + " -o " + out + " --wav x", "unbekannte Option --wav"},
      {"read " + wav + " -o " + out + " -o " + dir.File("zwei"), "Option -o ist mehrfach angegeben"},
      {"wav " + hallo + " -o " + out + " -o " + dir.File("zwei"), "Option -o ist mehrfach angegeben"},
      {"tap " + hallo + " " + dir.File("a.tap") + " --name A.COM --name=B.COM", "Option --name ist mehrfach angegeben"},
      {"info -q " + hallo, "unbekannte Option -q"},
      {"record -o " + out + " -s x", "unbekannte Option -s"},
      {"zaubern", "unbekannter Befehl zaubern"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const Result r = Cli(args, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "bandlauf-cli: " + message + "\nHilfe: bandlauf-cli --help\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.tap")));
  }
  // After "--" a word with a dash is a file; --help there is one too.
  dir.Write("-x", ReadBytes(hallo));
  const Result info = Shell("cd " + dir.Path().string() + " && CLI info -- -x --help", dir);
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_EQ(info.err, "bandlauf-cli: info erwartet genau eine Datei\nHilfe: bandlauf-cli --help\n");
  EXPECT_EQ(Shell("cd " + dir.Path().string() + " && CLI info -- -x", dir).exitCode, 0);
  // The help itself, asked for, is whole.
  EXPECT_NE(Cli("read -x --help", dir).out.find("Rückgabewert:"), std::string::npos);
}

// Tape files as the archives keep them (the magic "KC-TAPE by AF. ") and as earlier
// versions wrote them ("KC-TAPE by OQ. ") open alike: info shows the stored header and
// numbers, tap writes the same blocks behind the archives' magic, and the signal of wav
// carries exactly those blocks.
TEST(Cli, TapeFilesWithEitherMagicKeepTheirBlocks) {
  const std::vector<std::uint8_t> header = McHeader("MEGAFLAS", "COM", 0x0300, 0x047F, 0x0300);
  TKCBinaryFile blocks;
  for (std::uint8_t n : {0x00, 0x01, 0x02, 0xFF}) {
    blocks.push_back(n);
    for (int i = 0; i < BlockDataSize; ++i)
      blocks.push_back(n == 0 ? header[static_cast<std::size_t>(i)] : static_cast<std::uint8_t>(n * 3 + i));
  }
  std::vector<std::uint8_t> archived(TapeMagic.begin(), TapeMagic.end());
  archived.insert(archived.end(), blocks.begin(), blocks.end());
  ASSERT_EQ(std::string(archived.begin() + 1, archived.begin() + 16), "KC-TAPE by AF. ");
  for (const auto& magic : TapeMagics) {
    TempDir dir;
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    SCOPED_TRACE(std::string(bytes.begin() + 1, bytes.begin() + 16));
    const std::string in = dir.Write("megaflas.tap", bytes);
    const Result info = Cli("info " + in, dir);
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out,
              "Art:          MC\n"
              "Name.Typ:     MEGAFLAS.COM\n"
              "AADR:         0300\n"
              "EADR:         047F\n"
              "SADR:         0300\n"
              "Erster Block: 0\n"
              "Größe:        516 Bytes\n"
              "Blöcke:       4\n"
              "Blocknummern: 00 01 02 FF\n");
    ASSERT_EQ(Cli("tap " + in + " " + dir.File("neu.tap"), dir).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir.File("neu.tap")), archived);
    ASSERT_EQ(Cli("wav " + in + " " + dir.File("band.wav"), dir).exitCode, 0);
    const Result read = Cli("read " + dir.File("band.wav") + " -o " + dir.File("aus"), dir);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(ReadBytes(dir.File("aus/MEGAFLAS.COM.tap")), archived) << read.err;
  }
}

// A name, type or extension that the loader would not read back as the same program, and
// a memory dump longer than the memory from 0300H, are warned about; the file is written
// as before and the exit code stays 0.
TEST(Cli, SaveThatWouldNotReopenAsTheProgramWarns) {
  TempDir dir;
  const std::string prefix = "bandlauf-cli: Warnung: Die Datei wird beim Öffnen nicht als Programm ";
  const std::string dump = "dump 64769.bin";
  dir.Write(dump, std::vector<std::uint8_t>(0xFD01, 0xC9));
  dir.Write("dump 64768.bin", std::vector<std::uint8_t>(0xFD00, 0xC9));
  std::filesystem::create_directory(dir.File("aus"));
  struct Case {
    std::string args, written, err;
  };
  const std::vector<Case> cases = {
      {"kcc " + Example("hallo.tap") + " a.kcc --name 'MY PROG.COM'", "a.kcc",
       prefix + "„MY PROG.COM“ erkannt: der Name enthält ein Leerzeichen, erlaubt sind nur Zeichen von 21H bis 7FH; "
                "sie wird als Speicherabzug geöffnet.\n"},
      {"tap " + Example("hallo.tap") + " a.tap --name 'MY PROG.COM'", "a.tap", ""},
      {"kcc " + Example("hallo.tap") + " b.kcc --name GRÖßE.COM", "b.kcc",
       prefix + "„GRÖßE.COM“ erkannt: der Name enthält „Ö“ (D6H), erlaubt sind nur Zeichen von 21H bis 7FH; "
                "sie wird als Speicherabzug geöffnet.\n"},
      {"kcc " + Example("hallo.tap") + " c.sss", "c.sss",
       prefix + "„HALLO.COM“ erkannt: eine Datei mit der Endung .sss wird als BASIC-Programm geöffnet.\n"},
      {"kcc " + Example("zaehler.sss") + " d.sss", "d.sss", ""},
      {"tap " + Example("zaehler.sss") + " e.tap --name SPIEL.ABC", "e.tap",
       prefix + "„SPIEL.ABC“ erkannt: der Typ eines BASIC-Programms ist dreimal derselbe Buchstabe von S bis Y.\n"},
      {"wav " + Example("zaehler.sss") + " f.wav --name SPIEL.ZZZ", "f.wav",
       prefix + "„SPIEL.ZZZ“ erkannt: der Typ eines BASIC-Programms ist dreimal derselbe Buchstabe von S bis Y.\n"},
      {"wav " + Example("zaehler.sss") + " g.wav --name SPIEL.YYY", "g.wav", ""},
      {"kcc -o aus 'dump 64768.bin'", "aus/dump 64768.kcc",
       "bandlauf-cli: dump 64768.bin: Warnung: Die Datei wird beim Öffnen nicht als Programm „DUMP 647.BIN“ "
       "erkannt: der Name enthält ein Leerzeichen, erlaubt sind nur Zeichen von 21H bis 7FH; sie wird als "
       "Speicherabzug geöffnet.\n"},
      {"tap '" + dump + "' h.tap", "h.tap",
       "bandlauf-cli: Warnung: Der Speicherabzug ist länger als der Speicher des Z9001 ab 0300H.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Shell("cd " + dir.Path().string() + " && CLI " + c.args, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(c.written)));
  }
}

// "info FILE > /dev/full" exited 0 and said nothing.
TEST(Cli, FailedWriteToStandardOutputIsAnError) {
  TempDir dir;
  for (const std::string& args : {"info " + Example("hallo.tap"), "info --json " + Example("hallo.tap"), std::string("--help")}) {
    SCOPED_TRACE(args);
    const std::string errFile = dir.File("stderr.txt");
    const int status = std::system((std::string(BANDLAUF_CLI) + " " + args + " >/dev/full 2>" + errFile).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const auto err = ReadBytes(errFile);
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "bandlauf-cli: Die Ausgabe konnte nicht geschrieben werden. "
              "Auf dem Datenträger ist kein Platz mehr frei\n");
  }
}

// A reader that is gone ends the program as it ends any standard tool: by SIGPIPE,
// without a message, whether the program was started with SIGPIPE ignored or not.
TEST(Cli, ClosedPipeEndsQuietly) {
  TempDir dir;
  const std::string errFile = dir.File("stderr.txt");
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // the reader has gone before the first line
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
      ::dup2(fds[1], STDOUT_FILENO);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      const std::string in = Example("hallo.tap");
      ::execl(BANDLAUF_CLI, BANDLAUF_CLI, "info", in.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_TRUE(ReadBytes(errFile).empty());
  }
  // As a shell runs it: the first line, nothing on stderr.
  const Result r = Shell("CLI info " + Example("hallo.tap") + " | head -1", dir);
  EXPECT_EQ(r.out, "Art:          MC\n");
  EXPECT_EQ(r.err, "");
}

// A FIFO as the target was opened for writing (hanging without a reader) and then
// replaced by a regular file.
TEST(Cli, FifoTargetIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("rohr.tap");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const char* cmd : {"tap", "kcc", "wav"}) {
    SCOPED_TRACE(cmd);
    const Result r = Shell(std::string("timeout 10 CLI ") + cmd + " " + Example("hallo.tap") + " " + fifo, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "bandlauf-cli: Datei \"" + fifo + "\" kann nicht erstellt werden. Das ist keine gewöhnliche Datei\n");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The names in a folder that begin like a save's temporary file.
std::set<std::string> TempFiles(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(".bandlauf-", 0) == 0) names.insert(e.path().filename().string());
  return names;
}

// Under a file size limit (ulimit -f) SIGXFSZ killed wav and batch wav (exit 153) with
// the temporary file left behind and the other inputs lost. Now the write fails with its
// German reason, the old file stays, and a batch goes on with the other inputs.
TEST(Cli, FileSizeLimitFailsTheWriteNotTheProgram) {
  TempDir dir;
  // The two WAV files without a limit, to set one between their sizes.
  const std::string smallIn = Example("zaehler.sss"), bigIn = Example("hallo.tap");
  ASSERT_EQ(Cli("wav " + smallIn + " " + bigIn + " -o " + dir.File("ref"), dir).exitCode, 0);
  const auto small = ReadBytes(dir.File("ref/zaehler.wav")), big = ReadBytes(dir.File("ref/hallo.wav"));
  ASSERT_LT(small.size() + 1000, big.size());
  const std::string limit = "prlimit --fsize=" + std::to_string((small.size() + big.size()) / 2) + " ";

  const std::string target = dir.Write("ziel.wav", {'a', 'l', 't'});
  const std::string tooBig = "konnte nicht geschrieben werden. Die Datei ist zu groß\n";
  const struct {
    const char* what;
    std::string args;
    std::string err;
  } cases[] = {
      {"one file", "wav " + bigIn + " " + target, "bandlauf-cli: Datei \"" + target + "\" " + tooBig},
      {"batch", "wav " + bigIn + " " + smallIn + " -o " + dir.File("aus") + " -j 1",
       "bandlauf-cli: " + bigIn + ": Datei \"" + dir.File("aus") + "/hallo.wav\" " + tooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Shell(limit + "CLI " + c.args, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Text(ReadBytes(target)), "alt");
  EXPECT_EQ(ReadBytes(dir.File("aus/zaehler.wav")), small);
  EXPECT_FALSE(std::filesystem::exists(dir.File("aus/hallo.wav")));
  EXPECT_EQ(TempFiles(dir.Path().string()), std::set<std::string>{});
  EXPECT_EQ(TempFiles(dir.File("aus")), std::set<std::string>{});
}

// record noticed an -o that can't be written only after the recording: the whole pass
// of the cassette was lost. Now it fails before the sound server is asked (here there
// is none, which would otherwise be the message). The folder is checked as an ordinary
// user: root may write into a read-only folder.
TEST(Cli, RecordChecksTheFolderBeforeRecording) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string file = dir.Write("datei", {'x'});
  const std::string locked = dir.File("gesperrt");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const struct {
    const char* what;
    std::string line;
    std::string err;
  } cases[] = {
      {"a file in place of the folder", "CLI record -o " + file,
       "bandlauf-cli: Ordner \"" + file + "\" kann nicht angelegt werden. Das ist kein Verzeichnis\n"},
      {"a folder below a file", "CLI record -o " + file + "/aus --wav " + dir.File("a.wav"),
       "bandlauf-cli: Ordner \"" + file + "/aus\" kann nicht angelegt werden. Ein Teil des Pfades ist kein Verzeichnis\n"},
      {"a read-only folder", asUser + "CLI record -o " + locked,
       "bandlauf-cli: In den Ordner \"" + locked + "\" darf nicht geschrieben werden\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Shell("PULSE_SERVER=unix:/nonexistent/bandlauf timeout 20 " + c.line, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));
}

// A header name with ESC, BEL and a C1 character (CSI of 8-bit terminals) reached the
// terminal raw. Text output shows them as \xHH; the JSON keeps the exact characters.
TEST(Cli, ControlCharactersOfAHeaderAreShownNotSent) {
  TempDir dir;
  std::vector<std::uint8_t> tape = ReadBytes(Example("hallo.tap"));
  const std::string name = "A\x1B[2J\x07\x9B";  // Latin-1 bytes of the header's name field
  std::copy(name.begin(), name.end(), tape.begin() + 16 + 1);
  const std::string tap = dir.Write("steuer.tap", tape);
  ASSERT_EQ(Cli("wav " + tap + " " + dir.File("steuer.wav"), dir).exitCode, 0);
  const std::string shown = "A\\x1B[2J\\x07\\x9B.COM";
  const struct {
    const char* what;
    std::string args;
    std::string line;
  } cases[] = {
      {"info", "info " + tap, "Name.Typ:     " + shown + "\n"},
      {"read", "read " + dir.File("steuer.wav") + " -o " + dir.File("aus"), "  Name.Typ: " + shown + " (MC, Z9001)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Cli(c.args, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string text = r.out + r.err;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    for (char ch : text) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << int(ch);
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("aus/A_[2J__.COM.tap")));  // the file name as before
  const nlohmann::json j = nlohmann::json::parse(Cli("info --json " + tap, dir).out);
  EXPECT_EQ(j["name"], "A\x1B[2J\x07\xC2\x9B");
}

// The help left out read. The help, the manual page and README.md name the same
// commands and the same options.
TEST(Cli, HelpManualAndReadmeNameTheSameCommandsAndOptions) {
  TempDir dir;
  const std::string help = Cli("--help", dir).out;
  auto section = [](const std::string& text, const std::string& from, const std::string& to) {
    const auto begin = text.find(from);
    return begin == std::string::npos ? std::string() : text.substr(begin, text.find(to, begin) - begin);
  };
  std::string manual = Text(ReadBytes(std::string(BANDLAUF_SOURCE_DIR) + "/docs/bandlauf-cli.1"));
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  manual = section(manual, ".SH ÜBERSICHT", ".SH RÜCKGABEWERT");
  // README's overview: the lines "    bandlauf-cli ..." of its command-line section.
  std::string readme;
  std::istringstream readmeLines(
      section(Text(ReadBytes(std::string(BANDLAUF_SOURCE_DIR) + "/README.md")), "## Kommandozeile", "\n- "));
  for (std::string line; std::getline(readmeLines, line);)
    if (line.rfind("    bandlauf-cli ", 0) == 0) readme += line + '\n';
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  const std::regex option("(^|[^-a-z])(--?[a-z]+)");
  auto options = [&](const std::string& text) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert((*it)[2]);
    return found;
  };
  const std::set<std::string> helpOptions = options(help);
  EXPECT_EQ(options(manual), helpOptions);
  EXPECT_EQ(options(readme), helpOptions);
  const std::set<std::string> commands = {"info", "tap", "kcc", "wav", "play", "record", "read"};
  for (const std::string& cmd : commands) {
    SCOPED_TRACE(cmd);
    EXPECT_NE(help.find("\n  " + cmd + " "), std::string::npos) << help;
    EXPECT_NE(manual.find(".SY \"bandlauf-cli " + cmd), std::string::npos);
    EXPECT_NE(readme.find("bandlauf-cli " + cmd + " "), std::string::npos);
  }
}

}  // namespace
