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
#include <nlohmann/json.hpp>
#include <string>

#include "tape/tape_image.h"
#include "tests/cli/run_cli.h"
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

}  // namespace
