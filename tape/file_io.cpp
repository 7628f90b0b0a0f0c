/*
 * Reads whole regular files into memory, and writes files through a temporary one that takes the
 * target's place only at the end. The constructor opens the temporary file, Write appends at size_
 * through WriteAt, and Commit syncs, closes and renames. A negative fd_ means that no more can be
 * written; committed_ tells the destructor that nothing is left to delete. A failed write or
 * commit goes through Fail, which removes the temporary file and raises EWriteError.
 */
#include "tape/file_io.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tape/errors.h"

namespace {

// Holds the replacement for ::read; while it is empty, DoRead uses the system call.
ReadFunction& ReadFn() {
  static ReadFunction fn;
  return fn;
}

ssize_t DoRead(int fd, void* buf, std::size_t count) {
  if (auto& fn = ReadFn()) return fn(fd, buf, count);
  return ::read(fd, buf, count);
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string OpenError(const std::string& path, const std::string& reason) {
  return FormatMessage("Datei %s kann nicht geöffnet werden. %s", {path, reason});
}

}  // namespace

void SetReadFunctionForTesting(ReadFunction fn) { ReadFn() = std::move(fn); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(OpenError(path, SystemReason(errno)));
  FdCloser closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EFOpenError(OpenError(path, SystemReason(errno)));
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) throw EFOpenError(OpenError(path, SystemReason(EISDIR)));
  if (!S_ISREG(st.st_mode)) throw EFOpenError(OpenError(path, "Das ist keine gewöhnliche Datei"));
  if (st.st_size > MaxLoadSize) throw Exception(FormatMessage("Datei %s ist zu groß", {path}));

  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t r = DoRead(fd, data.data() + got, data.size() - got);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the file became shorter after fstat; bytes added since then are not read.
    if (r <= 0) throw EFilerError("Datei wurde nicht komplett gelesen");
    got += static_cast<std::size_t>(r);
  }
  return data;
}

std::string AtomicFile::TempPathFor(const std::string& target) {
  const auto slash = target.find_last_of('/');
  // Stays in the target's folder, as rename cannot cross file systems: "a/b.tap" gives
  // "a/.b.tap.bandlauf-tmp".
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".bandlauf-tmp";
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  auto createError = [this](int errnum) {
    return EFCreateError(
        FormatMessage("Datei \"%s\" kann nicht erstellt werden. %s", {target_, SystemReason(errnum)}));
  };
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw createError(EISDIR);
    mode = st.st_mode & 07777;
  }
  if (target_.empty() || target_.back() == '/') throw createError(ENOENT);
  temp_ = TempPathFor(target_);
  // O_TRUNC empties a temporary file left behind by an earlier run.
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) throw createError(errno);
  if (mode != 0666) ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

void AtomicFile::Discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// errnum is a copy, so close and unlink in Discard cannot change the reported reason.
void AtomicFile::Fail(int errnum) {
  Discard();
  committed_ = true;  // nothing left to clean up
  throw EWriteError(
      FormatMessage("Datei \"%s\" konnte nicht geschrieben werden. %s", {target_, SystemReason(errnum)}));
}

void AtomicFile::Write(const void* data, std::size_t count) {
  WriteAt(size_, data, count);
}

void AtomicFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (fd_ < 0) Fail(EBADF);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < count) {
    // pwrite may take fewer bytes than asked; the loop goes on behind them.
    const ssize_t w = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) Fail(errno);
    if (w == 0) Fail(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  // Only grows: rewriting 44 bytes at offset 0 of a 1000-byte file leaves size_ at 1000, where
  // Write goes on.
  if (offset + count > size_) size_ = offset + count;
}

void AtomicFile::Commit() {
  if (fd_ < 0) Fail(EBADF);
  if (::fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  const int fd = fd_;
  // Cleared before close, so that Fail does not close the same descriptor twice.
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  // Until this rename succeeds, the target keeps its old content.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  committed_ = true;
}
