// SPDX-License-Identifier: MIT
// Every save goes through the same checks: one table of targets, each saved as a tape
// file, as a data-only file and as a WAV file. The saves run in a child process as an
// ordinary user (nobody, when the tests run as root), so that the refusals are the
// ones a user meets, and the folder is compared before and after.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "signal/output_run.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "signal/wav_file.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Kind { Tape, Data, Wav };

const char* KindName(Kind k) { return k == Kind::Tape ? "tape file" : k == Kind::Data ? "data-only file" : "WAV file"; }

// The tape every test saves: a 3-block image.
const TTape& Tape3() {
  static const TTape tape = [] {
    TTape t;
    t.TapeImage.assign(3 * BlockSize, 0);
    for (std::size_t i = 0; i < t.TapeImage.size(); ++i) t.TapeImage[i] = static_cast<std::uint8_t>(i * 13 + 7);
    t.TapeImage[0] = 0;
    t.TapeImage[BlockSize] = 1;
    t.TapeImage[2 * BlockSize] = 0xFF;
    return t;
  }();
  return tape;
}

void Save(Kind k, const std::string& path) {
  TEncoder encoder;
  if (k == Kind::Wav)
    WriteWAVFile(encoder, path, Tape3().TapeImage, TTimingId::tiZ9001);
  else
    SaveTapeImage(Tape3(), path, k == Kind::Tape ? TTapeLayout::tlTapeFile : TTapeLayout::tlDataOnly);
}

const bool Root = ::geteuid() == 0;
// The ordinary user who saves.
const uid_t User = Root ? 65534 : ::getuid();
const gid_t UserGroup = Root ? 65534 : ::getgid();

// Saves in a child process as User with the given umask. Returns "" on success, else
// the error text.
std::string SaveAsUser(Kind k, const std::string& path, mode_t mask = 022, bool asRoot = false) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);  // a save that blocks (on a FIFO) fails the test instead of hanging it
    std::string result;
    if (Root && !asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(UserGroup) != 0 || ::setuid(User) != 0))
      result = "setuid";
    ::umask(mask);
    if (result.empty()) {
      try {
        Save(k, path);
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

// Everything about a folder tree that a save could change.
struct Entry {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  std::string content;  // file bytes or link text
  bool operator==(const Entry&) const = default;
  friend void PrintTo(const Entry& e, std::ostream* os) {
    *os << std::oct << e.mode << std::dec << ' ' << e.uid << ':' << e.gid << " \"" << e.content.substr(0, 40) << '"';
  }
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const fs::path& root) {
  Snapshot snap;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    Entry entry{st.st_mode, st.st_uid, st.st_gid, {}};
    if (S_ISREG(st.st_mode)) {
      const Bytes b = ReadBytes(e.path());
      entry.content.assign(b.begin(), b.end());
    } else if (S_ISLNK(st.st_mode)) {
      entry.content = fs::read_symlink(e.path()).string();
    }
    snap[e.path().lexically_relative(root).string()] = entry;
  }
  return snap;
}

bool HasTempFile(const Snapshot& snap) {
  for (const auto& [name, entry] : snap)
    if (fs::path(name).filename().string().rfind(SaveTempPrefix, 0) == 0) return true;
  return false;
}

void MakeFile(const fs::path& p, mode_t mode, uid_t uid = User, gid_t gid = UserGroup) {
  { std::ofstream(p) << "alter Inhalt"; }
  ::chmod(p.c_str(), mode);
  if (Root) ::chown(p.c_str(), uid, gid);
}

void MakeFolder(const fs::path& p, mode_t mode, uid_t uid = User, gid_t gid = UserGroup) {
  fs::create_directory(p);
  ::chmod(p.c_str(), mode);
  if (Root) ::chown(p.c_str(), uid, gid);
}

struct SaveTargetsTest : ::testing::Test {
  // In /tmp: the folder that holds the tests may be closed to other users.
  TempDir top{"/tmp"};
  fs::path dir;  // the user's folder

  void SetUp() override {
    ::chmod(top.Path().c_str(), 0755);
    dir = top.Path() / "w";
    MakeFolder(dir, 0755);
  }

  // What a save of kind k writes, made in a folder of its own.
  std::string Expected(Kind k) {
    TempDir ref;
    Save(k, ref.File("ref"));
    const Bytes b = ReadBytes(ref.File("ref"));
    return std::string(b.begin(), b.end());
  }

  std::string Content(const fs::path& p) {
    const Bytes b = ReadBytes(p);
    return std::string(b.begin(), b.end());
  }
};

std::string CreateError(const fs::path& target, const std::string& reason) {
  return "Datei \"" + target.string() + "\" kann nicht erstellt werden. " + reason;
}

// Each of these was replaced by a regular file (or, for the long name, refused) before.
TEST_F(SaveTargetsTest, RefusedTargetsStayAsTheyWere) {
  struct Row {
    const char* what;
    bool needsRoot;
    bool asRoot;
    // Makes the target in dir; returns it and the reason of the refusal.
    std::function<std::pair<fs::path, std::string>(const fs::path&)> make;
  };
  const Row rows[] = {
      {"read-only file", false, false,
       [](const fs::path& d) {
         MakeFile(d / "ziel", 0444);
         return std::pair{d / "ziel", std::string("Zugriff verweigert")};
       }},
      {"link to a read-only file", false, false,
       [](const fs::path& d) {
         MakeFile(d / "echt", 0444);
         fs::create_symlink("echt", d / "ziel");
         return std::pair{d / "ziel", std::string("Zugriff verweigert")};
       }},
      {"another user's writable file", true, false,
       [](const fs::path& d) {
         MakeFile(d / "ziel", 0666, 0, 0);
         return std::pair{d / "ziel", std::string("Die Datei gehört einem anderen Benutzer")};
       }},
      {"own file of a group the user is not in", true, false,
       [](const fs::path& d) {
         MakeFile(d / "ziel", 0666, User, 0);
         return std::pair{d / "ziel", std::string("Die Datei gehört einem anderen Benutzer")};
       }},
      {"another user's file in a sticky folder", true, false,
       [](const fs::path& d) {
         MakeFolder(d / "sticky", 01777, 0, 0);
         MakeFile(d / "sticky" / "ziel", 0666, 0, 0);
         return std::pair{d / "sticky" / "ziel", std::string("Die Datei gehört einem anderen Benutzer")};
       }},
      {"FIFO", false, false,
       [](const fs::path& d) {
         ::mkfifo((d / "ziel").c_str(), 0666);
         return std::pair{d / "ziel", std::string("Das ist keine gewöhnliche Datei")};
       }},
      {"device node", true, false,
       [](const fs::path& d) {
         ::mknod((d / "ziel").c_str(), S_IFCHR | 0666, makedev(1, 3));
         return std::pair{d / "ziel", std::string("Das ist keine gewöhnliche Datei")};
       }},
      {"device node, saved by root", true, true,
       [](const fs::path& d) {
         ::mknod((d / "ziel").c_str(), S_IFCHR | 0666, makedev(1, 3));
         return std::pair{d / "ziel", std::string("Das ist keine gewöhnliche Datei")};
       }},
      {"link to a FIFO", false, false,
       [](const fs::path& d) {
         ::mkfifo((d / "rohr").c_str(), 0666);
         fs::create_symlink(d / "rohr", d / "ziel");
         return std::pair{d / "ziel", std::string("Das ist keine gewöhnliche Datei")};
       }},
      {"folder", false, false,
       [](const fs::path& d) {
         MakeFolder(d / "ziel", 0755);
         return std::pair{d / "ziel", std::string("Das ist ein Verzeichnis")};
       }},
      {"writable file in a read-only folder", false, false,
       [](const fs::path& d) {
         MakeFile(d / "fest" / "ziel", 0666);  // made before the folder is closed
         return std::pair{d / "fest" / "ziel",
                          "In den Ordner \"" + (d / "fest").string() + "\" darf nicht geschrieben werden"};
       }},
      {"new file in a read-only folder", false, false,
       [](const fs::path& d) {
         return std::pair{d / "fest" / "neu",
                          "In den Ordner \"" + (d / "fest").string() + "\" darf nicht geschrieben werden"};
       }},
  };
  for (Kind k : {Kind::Tape, Kind::Data, Kind::Wav}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(KindName(k)) + ": " + row.what);
      if (row.needsRoot && !Root) continue;  // needs another user or mknod
      const fs::path d = dir / "t";
      MakeFolder(d, 0755);
      MakeFolder(d / "fest", 0755);
      const auto [target, reason] = row.make(d);
      ::chmod((d / "fest").c_str(), 0555);
      const Snapshot before = Take(d);
      EXPECT_EQ(SaveAsUser(k, target.string(), 022, row.asRoot), CreateError(target, reason));
      EXPECT_EQ(Take(d), before);
      ::chmod((d / "fest").c_str(), 0755);
      fs::remove_all(d);
    }
  }
}

// Links became regular files and left the file they named untouched; a name of 250
// characters failed for the length of the temporary name.
TEST_F(SaveTargetsTest, LinksAreWrittenThroughAndLongNamesFit) {
  struct Row {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // returns the target to save to
    const char* written;                            // the file that gets the content
  };
  const std::string longName(250, 'x');
  const Row rows[] = {
      {"absolute link",
       [](const fs::path& d) {
         MakeFile(d / "echt", 0644);
         fs::create_symlink(d / "echt", d / "ziel");
         return d / "ziel";
       },
       "echt"},
      {"relative link into a subfolder",
       [](const fs::path& d) {
         MakeFile(d / "sub" / "echt", 0644);
         fs::create_symlink("sub/echt", d / "ziel");
         return d / "ziel";
       },
       "sub/echt"},
      {"chain of links",
       [](const fs::path& d) {
         MakeFile(d / "sub" / "echt", 0644);
         fs::create_symlink("echt", d / "sub" / "zwei");
         fs::create_symlink(d / "sub" / "zwei", d / "eins");
         fs::create_symlink("eins", d / "ziel");
         return d / "ziel";
       },
       "sub/echt"},
      {"link that points nowhere",
       [](const fs::path& d) {
         fs::create_symlink("sub/neu", d / "ziel");
         return d / "ziel";
       },
       "sub/neu"},
      {"name of 250 characters", [&](const fs::path& d) { return d / longName; }, ""},
  };
  for (Kind k : {Kind::Tape, Kind::Data, Kind::Wav}) {
    const std::string expected = Expected(k);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(KindName(k)) + ": " + row.what);
      const fs::path d = dir / "t";
      MakeFolder(d, 0755);
      MakeFolder(d / "sub", 0755);
      const fs::path target = row.make(d);
      const Snapshot before = Take(d);
      ASSERT_EQ(SaveAsUser(k, target.string()), "");
      const Snapshot after = Take(d);
      const std::string written = *row.written ? row.written : longName;
      EXPECT_EQ(Content(d / written), expected);
      // Only the written file changed (or came new); every link is still the same link.
      Snapshot rest = after;
      rest.erase(written);
      Snapshot old = before;
      old.erase(written);
      EXPECT_EQ(rest, old);
      EXPECT_FALSE(HasTempFile(after));
      fs::remove_all(d);
    }
  }
}

// Mode 0666 became 0644 (and a replaced file got the saver as its owner).
TEST_F(SaveTargetsTest, ModesAndOwnersAreKept) {
  struct Row {
    std::optional<mode_t> existing;  // none: a new file
    mode_t umask;
    mode_t expected;
    bool asRoot = false;
  };
  const Row rows[] = {
      {0666, 022, 0666}, {0644, 022, 0644}, {0640, 077, 0640}, {0600, 0, 0600}, {0755, 022, 0755},
      {0200, 022, 0200}, {02664, 022, 02664},
      {std::nullopt, 022, 0644}, {std::nullopt, 0, 0666}, {std::nullopt, 077, 0600},
      // root may replace a read-only file of another user; the owner stays.
      {0444, 022, 0444, true},
  };
  for (Kind k : {Kind::Tape, Kind::Data, Kind::Wav}) {
    const std::string expected = Expected(k);
    for (const Row& row : rows) {
      auto octal = [](mode_t m) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
        return std::string(buf);
      };
      SCOPED_TRACE(std::string(KindName(k)) + ": mode " + (row.existing ? octal(*row.existing) : "new") + " umask " +
                   octal(row.umask));
      if (row.asRoot && !Root) continue;
      const fs::path target = dir / "ziel";
      if (row.existing) MakeFile(target, *row.existing);
      ASSERT_EQ(SaveAsUser(k, target.string(), row.umask, row.asRoot), "");
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, row.expected);
      EXPECT_EQ(st.st_uid, row.asRoot && !row.existing ? 0u : User);
      EXPECT_EQ(st.st_gid, row.asRoot && !row.existing ? 0u : UserGroup);
      EXPECT_EQ(Content(target), expected);
      EXPECT_EQ(Listing(top), (std::set<std::string>{"w"}));
      EXPECT_FALSE(HasTempFile(Take(dir)));
      fs::remove(target);
    }
  }
}

}  // namespace
