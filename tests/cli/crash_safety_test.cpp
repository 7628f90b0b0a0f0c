// A save killed at any moment leaves the old file exactly as it was; the hidden
// temporary file it may leave is removed by the next successful save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tape/file_io.h"
#include "tests/common/temp_dir.h"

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
  const std::string temp = AtomicFile::TempPathFor(target);

  // Kill right at the start and after several amounts of signal have been written.
  for (off_t killAt : {off_t{0}, off_t{1} << 20, off_t{10} << 20, off_t{30} << 20}) {
    SCOPED_TRACE(killAt);
    const pid_t pid = StartWav(in, target);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    while (killAt > 0 && FileSize(temp) < killAt) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before it could be killed";
    EXPECT_EQ(ReadBytes(target), old);
    // What the kill left behind is the hidden file beside the target, nothing else.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "gross.kcc" || name == "ziel.wav" || name == ".ziel.wav.bandlauf-tmp") << name;
    }
  }

  // The next successful save replaces the target and removes the left-over.
  const pid_t pid = StartWav(in, target);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(FileSize(target), off_t{40} << 20);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
