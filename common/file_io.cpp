// SPDX-License-Identifier: MIT
// Reading a whole regular file and replacing a file atomically (temp file beside it, rename).
#include "common/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"

namespace bandlauf {

namespace {

struct TFdCloser {
  int fd;
  ~TFdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string OpenError(const std::string& path, const std::string& reason) {
  return FormatMessage("Datei %s kann nicht geöffnet werden. %s", {path, reason});
}

}  // namespace

TReadFile::TReadFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (FFd < 0) throw EFOpenError(OpenError(path, SystemReason(errno)));
  TFdCloser closer{FFd};
  struct stat st {};
  if (::fstat(FFd, &st) != 0) throw EFOpenError(OpenError(path, SystemReason(errno)));
  if (S_ISDIR(st.st_mode)) throw EFOpenError(OpenError(path, SystemReason(EISDIR)));
  if (!S_ISREG(st.st_mode)) throw EFOpenError(OpenError(path, "Das ist keine gewöhnliche Datei"));
  // Reads that wait for data are fine from here on.
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  FSize = st.st_size;
  closer.fd = -1;
}

TReadFile::~TReadFile() { ::close(FFd); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const TReadFunction& read) {
  const TReadFile file(path);
  const int fd = file.Fd();
  CheckLoadSize(file.Size(), path);

  std::vector<std::uint8_t> data(static_cast<std::size_t>(file.Size()));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t r = read ? read(fd, data.data() + got, data.size() - got) : ::read(fd, data.data() + got, data.size() - got);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) throw EFilerError("Datei wurde nicht komplett gelesen");
    got += static_cast<std::size_t>(r);
  }
  return data;
}

namespace {

// "dir/" of a path, or "" for a name without folders.
std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of a path for messages: absolute, without a trailing slash.
std::string FolderName(const std::string& path) {
  std::string dir = DirOf(path);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!dir.empty() && dir.front() == '/') return dir;
  std::string cwd;
  if (char* c = ::getcwd(nullptr, 0)) {
    cwd = c;
    std::free(c);
  }
  if (dir.empty()) return cwd.empty() ? "." : cwd;
  return cwd.empty() ? dir : (cwd == "/" ? "" : cwd) + "/" + dir;
}

constexpr const char* NotRegular = "Das ist keine gewöhnliche Datei";
constexpr const char* OtherOwner = "Die Datei gehört einem anderen Benutzer";

EFCreateError CreateError(const std::string& target, const std::string& reason) {
  return EFCreateError(FormatMessage("Datei \"%s\" kann nicht erstellt werden. %s", {target, reason}));
}

EFCreateError FolderError(const std::string& target, const std::string& file) {
  return CreateError(target, FormatMessage("In den Ordner \"%s\" darf nicht geschrieben werden", {FolderName(file)}));
}

std::string ReadLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

bool InGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// Whether a new file made by this process in folder could be given owner and group of st.
bool CanKeepOwner(const struct stat& st, const std::string& folder) {
  if (::geteuid() == 0) return true;
  if (st.st_uid != ::geteuid()) return false;
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID) && dir.st_gid == st.st_gid) return true;
  return InGroups(st.st_gid);
}

// Six characters that make a temporary name unique. Without the kernel's random bytes
// they come from the clock, the process and the attempt; a name that is taken anyway
// costs one more attempt.
std::string RandomSuffix(int attempt) {
  static constexpr char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t state = static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
    state ^= (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL;
    for (auto& b : bytes) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<std::uint8_t>(state >> 56);
    }
  }
  std::string s;
  for (std::uint8_t b : bytes) s += Chars[b % (sizeof Chars - 1)];
  return s;
}

// Removes the temporary files that killed saves left in folder: ours by name and owner,
// and held by no running save (a save holds a lock on its temporary file). The file
// just saved (keep) stays, even when its name looks like one of ours.
void RemoveLeftOvers(const std::string& folder, const struct stat& keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  const std::string prefix = SaveTempPrefix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Only regular files of this user are opened (opening a device may act on it).
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != ::geteuid() || (before.st_dev == keep.st_dev && before.st_ino == keep.st_ino))
      continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, now {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
      ::unlinkat(dirFd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

TSaveTarget CheckSaveTarget(const std::string& target) {
  auto fail = [&](int errnum) { return CreateError(target, SystemReason(errnum)); };
  TSaveTarget result;
  std::string path = target;
  struct stat st {};
  // Follow links to the file they name; a link into nothing names a new file.
  for (int hops = 0;; ++hops) {
    if (path.empty()) throw fail(ENOENT);
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) throw fail(errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      result.Exists = true;
      break;
    }
    if (hops >= 40) throw fail(ELOOP);
    std::string link = ReadLink(path);
    if (link.empty()) throw fail(errno ? errno : ENOENT);
    if (link.front() != '/') link = DirOf(path) + link;
    path = link;
  }
  result.File = path;
  result.Folder = DirOf(path).empty() ? "." : DirOf(path);
  if (result.Exists) {
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    if (!S_ISREG(st.st_mode)) throw CreateError(target, NotRegular);
    if (::access(path.c_str(), W_OK) != 0) throw fail(errno);
    if (!CanKeepOwner(st, result.Folder)) throw CreateError(target, OtherOwner);
    result.Mode = st.st_mode & 07777;
    result.Owner = st.st_uid;
    result.Group = st.st_gid;
  } else if (path.back() == '/') {
    throw fail(ENOENT);
  }
  if (::access(result.Folder.c_str(), W_OK | X_OK) != 0) {
    if (errno == EACCES || errno == EPERM) throw FolderError(target, path);
    throw fail(errno);
  }
  return result;
}

namespace {

EFileExists ExistsError(const std::string& target) {
  return EFileExists(FormatMessage("Datei \"%s\" kann nicht erstellt werden. %s", {target, SystemReason(EEXIST)}));
}

// Gives temp the name dest unless dest is taken: an atomic rename that never replaces,
// or, where the file system has none, a second name and the removal of the first.
// Returns 0 or the error number.
int RenameNoReplace(const std::string& temp, const std::string& dest) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(temp.c_str(), dest.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

TAtomicFile::TAtomicFile(std::string target, TMode mode) : target_(std::move(target)), mode_(mode) {
  struct stat existing {};
  if (mode_ == amCreateOnly && ::lstat(target_.c_str(), &existing) == 0) throw ExistsError(target_);
  dest_ = CheckSaveTarget(target_);
  auto fail = [this](const std::string& reason) {
    Discard();
    committed_ = true;
    return CreateError(target_, reason);
  };
  const std::string dir = DirOf(dest_.File);
  for (int attempt = 0;; ++attempt) {
    temp_ = dir + SaveTempPrefix + RandomSuffix(attempt);
    // 0666: the umask (or the folder's default ACL) decides, as for any new file.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
      const int err = errno;
      temp_.clear();
      if (err == EEXIST && attempt < 100) continue;
      throw fail(SystemReason(err));
    }
    // Held while it is written; a save that clears left-overs passes it by. A file that
    // such a save removed before the lock was taken is given up for a new name.
    const bool locked = ::flock(fd_, LOCK_EX) == 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw fail(SystemReason(errno));
    if (locked && st.st_nlink == 0 && attempt < 100) {
      ::close(fd_);
      fd_ = -1;
      temp_.clear();
      continue;
    }
    if (dest_.Exists) {
      if ((st.st_uid != dest_.Owner || st.st_gid != dest_.Group) && ::fchown(fd_, dest_.Owner, dest_.Group) != 0)
        throw fail(OtherOwner);
      // Also after a change of owner, which clears the set-id bits.
      if (::fstat(fd_, &st) != 0 || ((st.st_mode & 07777) != dest_.Mode && ::fchmod(fd_, dest_.Mode) != 0))
        throw fail(SystemReason(errno));
    }
    return;
  }
}

TAtomicFile::~TAtomicFile() {
  if (!committed_) Discard();
}

void TAtomicFile::Discard() noexcept {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void TAtomicFile::Fail(int errnum) {
  Discard();
  committed_ = true;  // nothing left to clean up
  throw EWriteError(
      FormatMessage("Datei \"%s\" konnte nicht geschrieben werden. %s", {target_, SystemReason(errnum)}));
}

void TAtomicFile::Write(const void* data, std::size_t count) {
  WriteAt(size_, data, count);
}

void TAtomicFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (fd_ < 0) Fail(EBADF);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t w = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) Fail(errno);
    if (w == 0) Fail(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  if (offset + count > size_) size_ = offset + count;
}

void TAtomicFile::Commit() {
  if (fd_ < 0) Fail(EBADF);
  if (::fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  // The lock is kept until the name is gone, so no other save takes the file for a
  // left-over.
  if (mode_ == amCreateOnly) {
    if (const int err = RenameNoReplace(temp_, dest_.File); err == EEXIST) {
      Discard();
      committed_ = true;
      throw ExistsError(target_);
    } else if (err != 0) {
      Fail(err);
    }
  } else if (::rename(temp_.c_str(), dest_.File.c_str()) != 0) {
    Fail(errno);
  }
  committed_ = true;
  temp_.clear();
  struct stat saved {};
  ::fstat(fd_, &saved);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    throw EWriteError(
        FormatMessage("Datei \"%s\" konnte nicht geschrieben werden. %s", {target_, SystemReason(errno)}));
  if (const int dirFd = ::open(dest_.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  RemoveLeftOvers(dest_.Folder, saved);
}

void MakeFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (fs::exists(st) && !fs::is_directory(st))
    throw Exception(FormatMessage("Ordner \"%s\" kann nicht angelegt werden. Das ist kein Verzeichnis", {folder}));
  if (!fs::is_directory(st) && !fs::create_directories(folder, ec) && ec)
    throw Exception(FormatMessage("Ordner \"%s\" kann nicht angelegt werden. %s", {folder, SystemReason(ec.value())}));
  // A folder that takes no new files fails now, not after the work that fills it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    if (errno == EACCES || errno == EPERM)
      throw Exception(FormatMessage("In den Ordner \"%s\" darf nicht geschrieben werden", {folder}));
    throw Exception(
        FormatMessage("In den Ordner \"%s\" kann nicht geschrieben werden. %s", {folder, SystemReason(errno)}));
  }
}

}  // namespace bandlauf
