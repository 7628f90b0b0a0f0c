// SPDX-License-Identifier: MIT
// bandlauf-cli with -o: many inputs into one folder, run as a real program.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "tape/tape_image.h"
#include "tests/cli/run_cli.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the command-line program on several inputs with -o and checks exit codes, messages and the
// files left in the output folder. Conversions are judged by comparison, either with the two-file
// form or between one and four parallel jobs, instead of with stored results. Lines makes messages
// comparable regardless of their order, and Contents turns a folder into a map, so a missing,
// extra or altered file shows up as a difference. Further tests cover wrong use, unusable folders
// and the progress line, which needs a pseudo-terminal.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

Bytes ExampleBytes(const char* name) { return ReadBytes(Example(name)); }

// The names in a folder and their contents.
std::map<std::string, Bytes> Contents(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  return files;
}

// Every output is what the two-file form makes of its input; a broken input, a
// collision and an output that would be its own input are reported with the input's
// name, and the rest is still converted.
TEST(CliBatch, ConvertsEveryInputAndNamesTheOnesThatFail) {
  struct Case {
    std::string command;
    std::string extra;  // options
    // This file is passed as an input while lying in the output folder, so its planned output is
    // the file itself.
    std::string ownInput;  // in the output folder, named as its own output
    // The kcc case keeps .sss for zaehler.sss, so the extension depends on the input as well as on
    // the command.
    std::map<std::string, std::string> outputs;  // output name -> input name
  } cases[] = {
      {"wav", "--timing 2 --volume 7", "eigen.wav",
       {{"hallo.wav", "hallo.tap"}, {"zaehler.wav", "zaehler.sss"}, {"prog.wav", "prog"}, {"schief.wav", "schief.tap"}}},
      {"tap", "", "eigen.tap",
       {{"hallo.tap", "hallo.tap"}, {"zaehler.tap", "zaehler.sss"}, {"prog.tap", "prog"}, {"schief.tap", "schief.tap"}}},
      {"kcc", "", "eigen.kcc",
       {{"hallo.kcc", "hallo.tap"}, {"zaehler.sss", "zaehler.sss"}, {"prog.kcc", "prog"}, {"schief.kcc", "schief.tap"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const std::string in = dir.File("ein"), out = dir.File("aus");
    std::filesystem::create_directories(in + "/b");
    std::filesystem::create_directories(out);
    Bytes odd = ExampleBytes("hallo.tap");
    odd.push_back(0x42);  // warns, still converts
    dir.Write("ein/hallo.tap", ExampleBytes("hallo.tap"));
    dir.Write("ein/zaehler.sss", ExampleBytes("zaehler.sss"));
    dir.Write("ein/prog", ExampleBytes("speicher.bin"));
    dir.Write("ein/schief.tap", odd);
    // An empty file serves as the broken input; it must give an error and leave no output.
    dir.Write("ein/leer.tap", {});
    dir.Write("ein/b/hallo.kcc", ExampleBytes("hallo.kcc"));  // same output as ein/hallo.tap
    const Bytes own = ExampleBytes("hallo.kcc");
    dir.Write("aus/" + c.ownInput, own);
    // substr(5) cuts off "eigen" and keeps the extension: "eigen.wav" gives ".wav", so the old
    // file is aus/prog.wav.
    dir.Write("aus/prog" + c.ownInput.substr(5), {1, 2, 3});  // an old output, replaced

    // The failing inputs stand between good ones, so the run also shows that a failure does not
    // stop the inputs after it. hallo.tap precedes b/hallo.kcc, which makes the latter the one
    // reported for the collision.
    const Result r = Cli(c.command + " " + in + "/hallo.tap " + in + "/zaehler.sss " + in + "/leer.tap " + in +
                             "/b/hallo.kcc " + in + "/prog " + out + "/" + c.ownInput + " " + in + "/schief.tap -o " +
                             out + " " + c.extra,
                         dir);
    // One failed input is enough for exit code 1, even though the others were converted.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string first = out + "/hallo." + c.command;
    // Both sides are sorted, so the check does not depend on the order in which the inputs report.
    EXPECT_EQ(Lines(r.err), Lines("bandlauf-cli: " + in + "/leer.tap: Datei " + in + "/leer.tap enthält keine Daten\n" +
                                  "bandlauf-cli: " + in + "/b/hallo.kcc: Die Ausgabe \"" + first +
                                  "\" entsteht schon aus \"" + in + "/hallo.tap\"\n" +
                                  "bandlauf-cli: " + out + "/" + c.ownInput + ": Die Ausgabe \"" + out + "/" +
                                  c.ownInput + "\" wäre die Eingabe selbst\n" +
                                  "bandlauf-cli: " + in + "/schief.tap: Warnung: " + WarnTapeLength + "\n"));

    // The file that was its own input must keep its old bytes, so it is expected as it was
    // written.
    std::map<std::string, Bytes> expected = {{c.ownInput, own}};
    for (const auto& [name, input] : c.outputs) {
      const std::string single = dir.File("einzeln-" + name);
      // The reference comes from the two-file form with the same options. It is written outside
      // the output folder, where it would otherwise count as an extra file.
      ASSERT_EQ(Cli(c.command + " " + in + "/" + input + " " + single + " " + c.extra, dir).exitCode, 0);
      expected[name] = ReadBytes(single);
    }
    // Comparing whole folders also proves that leer.tap produced nothing and that the old prog
    // file was replaced.
    EXPECT_EQ(Contents(out), expected);
  }
}

// A tape of random bytes (a memory dump) of the given length.
Bytes RandomDump(std::size_t length, unsigned seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so the same dump is produced on
  // each run.
  std::mt19937 gen(seed);
  Bytes b(length);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

TEST(CliBatch, FourAtOnceGiveTheSameFilesAsOneAtATime) {
  TempDir dir;
  std::string inputs;
  // The lengths run from 100 to 7800 bytes in steps of 700, so the jobs differ in size, and each
  // dump has its own seed.
  for (unsigned i = 0; i < 12; ++i)
    inputs += " " + dir.Write("dump" + std::to_string(i) + ".bin", RandomDump(100 + 700 * i, i));
  inputs += " " + dir.Write("zaehler.sss", ExampleBytes("zaehler.sss"));
  for (const char* command : {"wav", "kcc"}) {
    SCOPED_TRACE(command);
    const Result one = Cli(std::string(command) + inputs + " -j 1 -o " + dir.File(std::string("eins-") + command), dir);
    // This folder lies below one that does not exist yet, so the program has to create both
    // levels.
    const Result four = Cli(std::string(command) + inputs + " -j 4 -o " + dir.File(std::string("vier-") + command + "/neu"), dir);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;
    EXPECT_EQ(one.err + four.err, "");
    const auto files = Contents(dir.File(std::string("eins-") + command));
    // Twelve dumps and zaehler.sss. Without this count, two equally incomplete folders would pass
    // the comparison.
    EXPECT_EQ(files.size(), 13u);
    EXPECT_EQ(files, Contents(dir.File(std::string("vier-") + command + "/neu")));
  }
}

TEST(CliBatch, WrongUseExitsWithTwoBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string in = Example("hallo.tap");
  // Never created by the test, so its existence after a run would mean that the program made it
  // before rejecting the arguments.
  const std::string out = dir.File("aus");
  struct Case {
    std::string args;
    std::string errPart;
  } cases[] = {
      {"wav " + in + " -o " + out + " --name X.Y", "Option --name gilt nur für eine einzelne Datei, nicht mit -o ORDNER"},
      {"tap " + in + " -o " + out + " --aadr 1000", "Option --aadr gilt nur für eine einzelne Datei"},
      {"kcc " + in + " -o " + out + " --sadr=1000", "Option --sadr gilt nur für eine einzelne Datei"},
      {"wav " + in + " " + out + "/x.wav -j 2", "Option -j gilt nur zusammen mit -o ORDNER"},
      {"wav -o " + out, "wav mit -o erwartet mindestens eine Eingabedatei"},
      {"wav " + in + " -o", "Option -o erwartet einen Wert"},
      {"wav " + in + " -o ''", "Option -o erwartet einen Ordner"},
      {"wav " + in + " -o " + out + " -j 0", "Option -j erwartet eine Zahl von 1 bis 999, nicht \"0\""},
      {"wav " + in + " -o " + out + " -j viele", "Option -j erwartet eine Zahl von 1 bis 999, nicht \"viele\""},
      {"wav " + in + " -o " + out + " --timing 4", "Option --timing erwartet eine Zahl von 0 bis 3"},
      {"tap " + in + " -o " + out + " --volume 3", "unbekannte Option --volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Cli(c.args, dir);
    // Wrong use gives 2, in contrast to the 1 of an input or folder that fails.
    EXPECT_EQ(r.exitCode, 2);
    // Only the start of the message is compared, so some cases leave out its end, such as the
    // rejected value after --timing.
    EXPECT_NE(r.err.find("bandlauf-cli: " + c.errPart), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The two-file form is unchanged for files whose names begin like -o and -j.
TEST(CliBatch, FileNamedLikeABatchOptionStaysAFile) {
  TempDir dir;
  dir.Write("-oalt.tap", ExampleBytes("hallo.tap"));
  // Changing into the folder allows bare names; with a full path the arguments would begin with a
  // slash and not resemble -o and -j.
  const Result r = Shell("cd " + dir.Path().string() + " && CLI tap -oalt.tap -j2.tap", dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("-j2.tap")), ExampleBytes("hallo.tap"));
}

TEST(CliBatch, FolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  // A regular file takes the place of the output folder, first as the folder itself and then as
  // its parent, which gives two different reasons.
  const std::string file = dir.Write("datei", {1});
  const Result r = Cli("wav " + Example("hallo.tap") + " -o " + file, dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bandlauf-cli: Ordner \"" + file + "\" kann nicht angelegt werden. Das ist kein Verzeichnis\n");
  const Result below = Cli("wav " + Example("hallo.tap") + " -o " + file + "/unter", dir);
  EXPECT_EQ(below.exitCode, 1);
  EXPECT_EQ(below.err, "bandlauf-cli: Ordner \"" + file + "/unter\" kann nicht angelegt werden. "
                       "Ein Teil des Pfades ist kein Verzeichnis\n");
}

// On a terminal the progress line counts the inputs and ends with a new line; an error
// line is not left behind it.
TEST(CliBatch, ProgressLineOnlyOnATerminal) {
  TempDir dir;
  const std::string a = dir.Write("a.tap", ExampleBytes("hallo.tap"));
  const std::string leer = dir.Write("leer.tap", {});
  const std::string out = dir.File("aus");
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, so the program finds
  // itself on a terminal; the parent reads what it writes from master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // Only the child enters here. If execl fails, _exit ends it at once, so it cannot go on running
  // the tests as a second process.
  if (pid == 0) {
    ::execl(BANDLAUF_CLI, BANDLAUF_CLI, "tap", a.c_str(), leer.c_str(), "-o", out.c_str(), "-j", "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // With one job at a time the output has a fixed order: progress for a.tap, then that line erased
  // for the error, then the same progress drawn again, then [2/2]. This allows an exact
  // comparison.
  std::string seen;
  char buf[4096];
  // Once the child has exited, read on the master returns 0 or, on Linux, fails with EIO; either
  // one ends the loop.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 1 comes from the empty leer.tap; a.tap is converted.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The terminal turns each "\n" into "\r\n".
  EXPECT_EQ(seen, "\r[1/2] " + a + "\033[K\r\033[Kbandlauf-cli: " + leer + ": Datei " + leer +
                      " enthält keine Daten\r\n\r[1/2] " + a + "\033[K\r[2/2] " + leer + "\033[K\r\n");

  // Here standard error is captured instead of being a terminal, so a successful run must leave it
  // empty.
  const Result piped = Cli("tap " + a + " -o " + out, dir);
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(CliBatch, VersionOfTheBuild) {
  TempDir dir;
  const Result r = Cli("--version", dir);
  EXPECT_EQ(r.exitCode, 0);
  // BANDLAUF_VERSION has to be a string literal, because it is joined with its neighbours at
  // compile time.
  EXPECT_EQ(r.out, "bandlauf-cli " BANDLAUF_VERSION "\n");
}

}  // namespace
