// SPDX-License-Identifier: MIT
// File access shared by the tape image and the WAV writer: reading a whole regular
// file, and replacing a file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/load_limit.h"

namespace bandlauf {

// A read call with the contract of ::read; tests pass one that cuts a file short.
using TReadFunction = std::function<ssize_t(int fd, void* buf, std::size_t count)>;

// A regular file opened for reading, closed when the object goes. Reads may wait for
// data (a FIFO is refused before one could block).
class TReadFile {
public:
  // Raises EFOpenError ("Datei %s kann nicht geöffnet werden. %s") when path can't be
  // opened, is a folder or is no regular file ("Das ist keine gewöhnliche Datei").
  explicit TReadFile(const std::string& path);
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  int Fd() const { return FFd; }
  // The file's length when it was opened.
  std::int64_t Size() const { return FSize; }

private:
  int FFd = -1;
  std::int64_t FSize = 0;
};

// Reads the whole regular file at path, with read in place of ::read when it is given.
// Raises EFOpenError as TReadFile does, Exception when it
// is larger than MaxLoadSize, and EFilerError ("Datei wurde nicht komplett gelesen")
// when fewer bytes arrive than its length.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const TReadFunction& read = {});

// Creates folder with its missing parents unless it is there. Raises Exception ("Ordner
// \"%s\" kann nicht angelegt werden. …") when it can't, or when a file of that name is
// there, and ("In den Ordner \"%s\" darf nicht geschrieben werden") when the process
// may not create files in it (a read-only file system: "… kann nicht geschrieben
// werden. Das Dateisystem ist schreibgeschützt").
void MakeFolder(const std::string& folder);

// What a save will replace or create, found before anything is written.
struct TSaveTarget {
  std::string File;    // the file to replace or create: the target with its links resolved
  std::string Folder;  // the folder of File (where the temporary file goes)
  bool Exists = false;
  // Of the existing file: what the new version keeps.
  mode_t Mode = 0;
  uid_t Owner = 0;
  gid_t Group = 0;
};

// Checks whether a save to target may go ahead and returns what it will write. Links
// (absolute, relative, chains) are followed; a link that points nowhere names the file
// to create. Refused with EFCreateError ("Datei \"%s\" kann nicht erstellt werden. %s",
// the target as given): a folder ("Das ist ein Verzeichnis"), a FIFO, device or socket
// ("Das ist keine gewöhnliche Datei"), a file the process may not write ("Zugriff
// verweigert"), a file whose owner or group the process could not keep ("Die Datei
// gehört einem anderen Benutzer"), a folder the process may not write ("In den Ordner
// \"%s\" darf nicht geschrieben werden"). Opens nothing. The window calls it before it
// asks about overwriting; every save calls it again.
TSaveTarget CheckSaveTarget(const std::string& target);

// How the hidden temporary files of a save begin; six random characters follow.
inline constexpr const char* SaveTempPrefix = ".bandlauf-";

// Writes a new version of a file: the bytes go into a hidden temporary file with a
// short unique name beside the file (".bandlauf-XXXXXX"), which replaces it only on
// Commit(). A replaced file keeps its owner, group and permission bits; a new file gets
// 0666 less the umask. If the object dies without Commit(), or a write fails, the
// temporary file is removed and an existing file stays untouched. ACLs and extended
// attributes are not carried over; a file with several names gets a new file under
// this name only.
class TAtomicFile {
public:
  // What a save may do to a file that is already there.
  enum TMode {
    amReplace,    // replace it
    amCreateOnly  // never touch it: the save fails with EFileExists
  };

  // Checks the target (CheckSaveTarget) and creates the temporary file. Raises
  // EFCreateError. With amCreateOnly, a name that is taken (by anything, a link too)
  // raises EFileExists, here or in Commit() when another process took it meanwhile;
  // links are not followed.
  explicit TAtomicFile(std::string target, TMode mode = amReplace);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Appends; raises EWriteError ("Datei \"%s\" konnte nicht geschrieben werden. %s").
  void Write(const void* data, std::size_t count);
  // Overwrites bytes that were written before, at offset from the beginning.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t count);
  // Bytes written so far (the length of the new file).
  std::uint64_t Size() const { return size_; }
  // Flushes to disk and renames over the file, then removes temporary files that
  // killed saves left in its folder. Raises EWriteError (and EFileExists, see above).
  void Commit();

  const std::string& Target() const { return target_; }
  // The file that is replaced: the target with its links resolved.
  const std::string& File() const { return dest_.File; }
  const std::string& TempPath() const { return temp_; }

private:
  [[noreturn]] void Fail(int errnum);
  void Discard() noexcept;

  std::string target_;
  TMode mode_ = amReplace;
  TSaveTarget dest_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace bandlauf
