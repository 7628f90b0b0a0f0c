// SPDX-License-Identifier: MIT
// A save killed at any moment leaves the old file exactly as it was; the hidden
// temporary files it may leave are removed by the next successful save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/file_io.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

pid_t StartWav(const std::string& in, const std::string& out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(BANDLAUF_CLI, BANDLAUF_CLI, "wav", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// A hidden temporary file of a save in dir that is not among known, or "".
std::string TempFile(const TempDir& dir, const std::set<std::string>& known = {}) {
  for (const std::string& name : Listing(dir))
    if (name.rfind(SaveTempPrefix, 0) == 0 && !known.count(name)) return dir.File(name);
  return {};
}

off_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(CrashSafety, KilledWavWriteKeepsTheOldFile) {
  TempDir dir;
  // 256 KiB of data: about 2000 blocks, a WAV file of some 50 MB.
  Bytes data(256 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 0x21);
  const std::string in = dir.Write("gross.kcc", data);
  const Bytes old = {'a', 'l', 't', 'e', ' ', 'D', 'a', 't', 'e', 'i'};
  const std::string target = dir.Write("ziel.wav", old);

  // Kill right at the start and after several amounts of signal have been written.
  for (off_t killAt : {off_t{0}, off_t{1} << 20, off_t{10} << 20, off_t{30} << 20}) {
    SCOPED_TRACE(killAt);
    const std::set<std::string> before = Listing(dir);
    const pid_t pid = StartWav(in, target);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    std::string temp;  // this run's temporary file, once it is there
    while (killAt > 0 && (temp.empty() || FileSize(temp) < killAt)) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (temp.empty()) temp = TempFile(dir, before);
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before it could be killed";
    EXPECT_EQ(ReadBytes(target), old);
    // What the kill left behind is at most one hidden temporary file beside the target.
    std::set<std::string> added = Listing(dir);
    for (const std::string& name : before) added.erase(name);
    EXPECT_LE(added.size(), 1u);
    for (const std::string& name : added) EXPECT_EQ(name.rfind(SaveTempPrefix, 0), 0u) << name;
    EXPECT_EQ(before.size() + added.size(), Listing(dir).size());
  }

  // The next successful save replaces the target and removes the left-over.
  const pid_t pid = StartWav(in, target);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(FileSize(target), off_t{40} << 20);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"gross.kcc", "ziel.wav"}));
}

}  // namespace
