// SPDX-License-Identifier: MIT
// Files a user might really open: each gives a whole image or a German message, and a
// refused file leaves the image that was loaded before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/errors.h"
#include "common/file_io.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Magic() { return Bytes(TapeMagic.begin(), TapeMagic.end()); }

// Each row builds its file only when the test runs, because the directory does not exist before.
// Rows with an error text leave blocks at its default, since only the loading branch compares it.
struct BadInput {
  const char* label;
  std::function<std::string(const TempDir&)> make;  // returns the path to open
  const char* error;                                // part of the message, or nullptr: loads
  int blocks = -1;                                  // expected block count when it loads (-1: any)
};

// Grows an empty file with truncate, so the 65 MiB need not be written. A failure comes back as an
// empty path, which the test stops on before loading.
std::string Sparse(const TempDir& dir, const char* name, off_t size) {
  const std::string p = dir.Write(name, {});
  if (::truncate(p.c_str(), size) != 0) return "";
  return p;
}

// The counts show how a file is cut up: 1 byte gives 2 blocks, one more than its data needs, while
// 384 and 387 bytes both give 3, as 3 * 128 and 3 * 129.
const BadInput Inputs[] = {
    {"empty", [](const TempDir& d) { return d.Write("leer.tap", {}); }, "enthält keine Daten"},
    {"1 byte", [](const TempDir& d) { return d.Write("eins.kcc", {7}); }, nullptr, 2},
    {"10 bytes", [](const TempDir& d) { return d.Write("zehn.com", Bytes(10, 'A')); }, nullptr, 2},
    {"16 magic bytes", [](const TempDir& d) { return d.Write("magie.tap", Magic()); }, "enthält keine Daten"},
    {"magic + 5", [](const TempDir& d) {
       // 21 bytes in all: the 16 of the magic do not count as data, and the 5 after it are filled
       // up to one whole block.
       Bytes b = Magic();
       b.insert(b.end(), 5, 0x11);
       return d.Write("m5.tap", b);
     }, nullptr, 1},
    {"128*3 bytes", [](const TempDir& d) { return d.Write("n128.kcc", Bytes(384, 0x41)); }, nullptr, 3},
    {"129*3 bytes", [](const TempDir& d) { return d.Write("n129.kcc", Bytes(387, 0xC9)); }, nullptr, 3},
    {"65 MiB", [](const TempDir& d) { return Sparse(d, "riesig.bin", 65 * 1024 * 1024); }, "ist zu groß"},
    {"directory", [](const TempDir& d) { return d.Path().string(); }, "Das ist ein Verzeichnis"},
    {"missing", [](const TempDir& d) { return d.File("gibtsnicht.tap"); }, "existiert nicht"},
    {"no extension", [](const TempDir& d) { return d.Write("programm", Bytes(50, 0xC9)); }, nullptr, 2},
    {"several full stops", [](const TempDir& d) { return d.Write("a.b.c.sss", Bytes(50, 0x41)); }, nullptr, 1},
    {"umlauts", [](const TempDir& d) { return d.Write("größe.übung.sss", Bytes(50, 0x41)); }, nullptr, 1},
    {"FIFO", [](const TempDir& d) {
       // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever
       // instead of failing.
       const std::string p = d.File("rohr.tap");
       ::mkfifo(p.c_str(), 0600);
       return p;
     }, "keine gewöhnliche Datei"},
};

TEST(BadInputs, EachGivesAnImageOrAGermanMessage) {
  TempDir dir;
  for (const BadInput& in : Inputs) {
    SCOPED_TRACE(in.label);
    // A known image first, so that a refused file can be seen to leave it alone.
    TTape tape = LoadTapeImage(dir.Write("vorher.bin", Bytes(20, 0xC9)));
    const TKCBinaryFile before = tape.TapeImage;
    const TTapeHeader headerBefore = tape.TapeHeader;
    const std::string path = in.make(dir);
    ASSERT_FALSE(path.empty());
    if (in.error) {
      try {
        // If the load throws, the assignment never happens, so tape must still equal the two
        // copies taken above.
        tape = LoadTapeImage(path);
        ADD_FAILURE() << "loaded";
      } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(in.error), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
      EXPECT_EQ(tape.TapeImage, before);
      EXPECT_EQ(tape.TapeHeader, headerBefore);
    } else {
      tape = LoadTapeImage(path);
      EXPECT_NE(KindOf(tape.TapeHeader), TFileKind::fkNone);
      EXPECT_EQ(tape.TapeImage.size() % BlockSize, 0u);
      EXPECT_EQ(BlockCount(tape.TapeImage), in.blocks);
      // Size counts the block numbers as well: 3 blocks give 387, not 384.
      EXPECT_EQ(static_cast<std::size_t>(tape.TapeHeader.Size), tape.TapeImage.size());
    }
  }
}

}  // namespace
