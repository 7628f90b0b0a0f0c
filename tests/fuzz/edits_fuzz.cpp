// SPDX-License-Identifier: MIT
// Fuzz target: header edits (name, load address, start address) on a tape built in
// memory, then both save layouts, no file system.
// Input: byte 0 picks the file name's type (bit 7: no tape loaded); byte 1 the number
// of edits (0-7); each edit is a kind byte (name, load address, start address; bit 7:
// an address text as given, else made of hex digits), a length byte (0-23) and the
// text; the rest is the file's content (cut to four blocks).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "tape/tape_image.h"

using namespace bandlauf;

namespace {

// ---- Adapters: the only calls into the core; each takes the tape it works on. -----

void UseTape(TTape& tape, const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
  try {
    tape = BuildTapeImage(bytes, fileName, fileName, {});
  } catch (const Exception&) {  // no data: stay without a tape
  }
}

void EditName(TTape& tape, const std::string& text) { SetFileName(tape, text); }

// false when the text is refused.
bool EditLoadAddress(TTape& tape, const std::string& text) {
  try {
    SetLoadAddress(tape, text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool EditStartAddress(TTape& tape, const std::string& text) {
  try {
    SetStartAddress(tape, text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

std::vector<std::uint8_t> Encode(const TTape& tape, TTapeLayout layout) { return EncodeTapeFile(tape.TapeImage, layout); }

// The header a saved tape file shows when it is loaded again.
TTapeHeader Reloaded(const std::vector<std::uint8_t>& tapeFile) {
  return BuildTapeImage(tapeFile, "wieder.tap", "wieder.tap", {}).TapeHeader;
}

// ---- Checks ----------------------------------------------------------------------

void Require(bool condition) {
  if (!condition) std::abort();
}

// The address an edit text stands for, or -1 when the text is no hexadecimal number
// of at most 8 significant digits.
long ExpectedAddress(const std::string& text) {
  if (text.empty()) return -1;
  std::size_t significant = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    if (significant > 0 || c != '0') ++significant;
  }
  if (significant > 8) return -1;
  const std::string low = text.size() > 4 ? text.substr(text.size() - 4) : text;
  return std::strtol(low.c_str(), nullptr, 16);
}

// How a header text reads back: up to the first NUL, without trailing blanks and
// control characters.
std::string Shown(const std::string& text) {
  std::string s = text.substr(0, text.find('\0'));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  return s;
}

// Everything but the data bytes of the header block is left alone by an edit; of
// those, an MC header changes only name, type and addresses, a BASIC header only type
// and name.
void CheckOnlyHeaderFieldsChanged(const TKCBinaryFile& before, const TKCBinaryFile& after,
                                  TFileKind kind) {
  Require(before.size() == after.size());
  if (after.empty()) return;
  Require(before[0] == after[0]);
  Require(std::equal(before.begin() + BlockSize, before.end(), after.begin() + BlockSize));
  // The data bytes of the header block past its fields.
  const std::size_t fieldsEnd = kind == TFileKind::fkMC ? 23 : kind == TFileKind::fkBasic ? 11 : 0;
  Require(std::equal(before.begin() + 1 + static_cast<std::ptrdiff_t>(fieldsEnd), before.begin() + BlockSize,
                     after.begin() + 1 + static_cast<std::ptrdiff_t>(fieldsEnd)));
  if (kind == TFileKind::fkMC)  // data bytes 11-16: the first block value and the address count
    Require(std::equal(before.begin() + 12, before.begin() + 18, after.begin() + 12));
}

// The saved tape file carries the edited header.
void CheckSavedHeader(const TTape& tape, const TTapeHeader& loaded) {
  const TTapeHeader& h = tape.TapeHeader;
  if (h.Kind.empty()) return;
  const TTapeHeader again = Reloaded(Encode(tape, TTapeLayout::tlTapeFile));
  Require(again.Size == h.Size);
  if (KindOf(again) != KindOf(h)) {
    // Only a name edit can do this: three equal bytes 0xD3-0xD9 at the front of an MC
    // name read as a BASIC marker, and a BASIC type other than three equal letters
    // S-Y (stored plus 0x80) reads as none.
    auto threeEqualIn = [](const std::string& s, unsigned lo, unsigned hi) {
      return s.size() >= 3 && s[0] == s[1] && s[1] == s[2] && static_cast<unsigned char>(s[0]) >= lo &&
             static_cast<unsigned char>(s[0]) <= hi;
    };
    Require(KindOf(again) == TFileKind::fkBasic ? threeEqualIn(h.Name, 0xD3, 0xD9) : !threeEqualIn(h.Ext, 'S', 'Y'));
    return;
  }
  if (KindOf(h) == TFileKind::fkMC) {
    Require(again.Name == Shown(h.Name));
    Require(again.Ext == Shown(h.Ext));
    Require(again.AADR == h.AADR && again.EADR == h.EADR && again.SADR == h.SADR);
  } else {
    Require(again.Name == Shown(h.Name));
    Require(again.Ext == (h.Ext + "   ").substr(0, 3));
    // The addresses of a BASIC program are not stored: the load leaves them as found.
    Require(again.AADR == loaded.AADR && again.EADR == loaded.EADR && again.SADR == loaded.SADR);
  }
}

void CheckLayouts(const TTape& tape) {
  const TKCBinaryFile& image = tape.TapeImage;
  const std::vector<std::uint8_t> tapeFile = Encode(tape, TTapeLayout::tlTapeFile);
  Require(tapeFile.size() == TapeMagic.size() + image.size());
  Require(std::equal(TapeMagic.begin(), TapeMagic.end(), tapeFile.begin()));
  Require(std::equal(image.begin(), image.end(), tapeFile.begin() + TapeMagic.size()));
  const std::vector<std::uint8_t> dataOnly = Encode(tape, TTapeLayout::tlDataOnly);
  Require(dataOnly.size() == image.size() / BlockSize * BlockDataSize);
  for (std::size_t k = 0; k * BlockSize < image.size(); ++k)
    Require(std::equal(image.begin() + static_cast<std::ptrdiff_t>(k * BlockSize + 1),
                       image.begin() + static_cast<std::ptrdiff_t>((k + 1) * BlockSize),
                       dataOnly.begin() + static_cast<std::ptrdiff_t>(k * BlockDataSize)));
}

struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  std::uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  std::string Text(std::size_t n) {
    n = std::min(n, left);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const types[] = {".tap", ".kcc", ".sss", ".bin", "", ".com", ".SSS", ".a.sss"};
  Reader in{data, size};
  const std::uint8_t mode = in.Byte();
  const int edits = in.Byte() % 8;
  struct Edit {
    int kind;
    std::string text;
  };
  std::vector<Edit> list;
  for (int i = 0; i < edits; ++i) {
    const std::uint8_t kindByte = in.Byte();
    const int kind = kindByte % 3;
    const std::size_t length = in.Byte() % 24;
    std::string text = in.Text(length);
    // Address texts are mostly made of hex digits (bit 7: as given), so that most
    // edits are taken.
    if (kind != 0 && !(kindByte & 0x80))
      for (char& c : text) c = "0123456789ABCDEFabcdef"[static_cast<unsigned char>(c) % 22];
    list.push_back({kind, std::move(text)});
  }
  // The edits touch only the header block: a few blocks behind it are enough.
  const std::vector<std::uint8_t> content(in.p, in.p + std::min<std::size_t>(in.left, 4 * BlockSize + 16));

  TTape tape;
  if (!(mode & 0x80)) UseTape(tape, content, std::string("prog") + types[mode % std::size(types)]);
  const TTapeHeader loaded = tape.TapeHeader;

  for (const Edit& e : list) {
    const TKCBinaryFile imageBefore = tape.TapeImage;
    const TTapeHeader before = tape.TapeHeader;
    if (e.kind == 0) {
      EditName(tape, e.text);
      Require(tape.TapeHeader.Kind == before.Kind && tape.TapeHeader.AADR == before.AADR && tape.TapeHeader.EADR == before.EADR &&
              tape.TapeHeader.SADR == before.SADR);
      Require(tape.TapeHeader.Name.size() <= 8 && tape.TapeHeader.Ext.size() <= 3);
    } else {
      const long expected = ExpectedAddress(e.text);
      const bool accepted = e.kind == 1 ? EditLoadAddress(tape, e.text) : EditStartAddress(tape, e.text);
      Require(accepted == (expected >= 0));
      if (!accepted) {
        // A refused text changes nothing.
        Require(tape.TapeHeader == before && tape.TapeImage == imageBefore);
        continue;
      }
      if (e.kind == 1) {
        Require(tape.TapeHeader.AADR == expected);
        // The program keeps its length.
        Require(static_cast<std::uint16_t>(tape.TapeHeader.EADR - tape.TapeHeader.AADR) ==
                static_cast<std::uint16_t>(before.EADR - before.AADR));
        Require(tape.TapeHeader.SADR == before.SADR);
      } else {
        Require(tape.TapeHeader.SADR == expected);
        Require(tape.TapeHeader.AADR == before.AADR && tape.TapeHeader.EADR == before.EADR);
      }
      Require(tape.TapeHeader.Name == before.Name && tape.TapeHeader.Ext == before.Ext);
    }
    CheckOnlyHeaderFieldsChanged(imageBefore, tape.TapeImage, KindOf(tape.TapeHeader));
    CheckSavedHeader(tape, loaded);
  }
  CheckLayouts(tape);
  return 0;
}
