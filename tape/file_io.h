// File access shared by the tape image and the WAV writer: reading a whole regular
// file, and replacing a file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// Largest file the loader accepts (a Z9001 holds 64 KiB; lengths are signed 32-bit).
inline constexpr std::int64_t MaxLoadSize = 64LL * 1024 * 1024;

// Reads the whole regular file at path. Raises EFOpenError when it can't be opened or
// is no regular file, Exception when it is larger than MaxLoadSize, and EFilerError
// ("Datei wurde nicht komplett gelesen") when fewer bytes arrive than its length.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Seam for tests: the read call ReadWholeFile uses (default ::read).
using ReadFunction = std::function<ssize_t(int fd, void* buf, std::size_t count)>;
void SetReadFunctionForTesting(ReadFunction fn);

// Writes a new version of a file: the bytes go into a hidden temporary file beside the
// target (".NAME.bandlauf-tmp"), which replaces the target only on Commit(). If the
// object dies without Commit(), or a write fails, the temporary file is removed and an
// existing target stays untouched.
class AtomicFile {
public:
  // Raises EFCreateError ("Datei \"%s\" kann nicht erstellt werden. %s").
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends; raises EWriteError ("Datei \"%s\" konnte nicht geschrieben werden. %s").
  void Write(const void* data, std::size_t count);
  // Overwrites bytes that were written before, at offset from the beginning.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t count);
  // Bytes written so far (the length of the new file).
  std::uint64_t Size() const { return size_; }
  // Flushes to disk, closes and renames over the target. Raises EWriteError.
  void Commit();

  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }

  // The hidden temporary name used for target.
  static std::string TempPathFor(const std::string& target);

private:
  [[noreturn]] void Fail(int errnum);
  void Discard() noexcept;

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};
