#include "tape/tape_image.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/latin1.h"

namespace bandlauf {

TKCBinaryFile TapeImage;
TTapeHeader TapeHeader;

namespace {

bool IsBasicMarker(std::uint8_t b) { return b >= 0xD3 && b <= 0xD9; }

// Data bytes 0, 1, 2 equal and byte 0 in 0xD3-0xD9; a missing byte fails the test.
bool HasBasicMarker(const std::uint8_t* p, std::size_t available) {
  return available >= 3 && IsBasicMarker(p[0]) && p[1] == p[0] && p[2] == p[0];
}

// Text of a header field: bytes up to the first NUL (at most width), then trailing
// bytes of code 0x20 or less removed.
std::string DecodeText(const std::uint8_t* p, std::size_t width) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  while (n > 0 && p[n - 1] <= 0x20) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutText(std::uint8_t* p, const std::string& text, std::size_t width, std::uint8_t fill) {
  for (std::size_t i = 0; i < width; ++i)
    p[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : fill;
}

std::string FileNamePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithSssExtension(const std::string& upperName) {
  const auto dot = upperName.find_last_of('.');
  return dot != std::string::npos && upperName.substr(dot) == ".SSS";
}

}  // namespace

LoadedImage BuildTapeImage(std::vector<std::uint8_t> data, const std::string& fileNamePart,
                           const std::string& filePath, const WarningHandler& warn) {
  LoadedImage out;
  TKCBinaryFile& img = out.Image;

  // Magic.
  std::int64_t L = static_cast<std::int64_t>(data.size());
  TTapeSourceKind kind;
  if (data.size() >= TapeMagic.size() && std::equal(TapeMagic.begin(), TapeMagic.end(), data.begin())) {
    kind = TTapeSourceKind::skTapeFile;
    L -= static_cast<std::int64_t>(TapeMagic.size());
    data.erase(data.begin(), data.begin() + TapeMagic.size());
    if (L % BlockSize != 0 && warn) warn(WarnTapeLength);
  } else {
    kind = L % BlockSize == 0 ? TTapeSourceKind::skBlockImage : TTapeSourceKind::skBlockless;
  }
  if (L == 0) throw Exception(FormatMessage("Datei %s enthält keine Daten", {filePath}));

  const std::string upperName = UpperAscii(Utf8ToLatin1(fileNamePart));
  const auto firstDot = upperName.find('.');

  // BASIC completion for a bare program in a .sss file.
  bool prefixed = false;
  if (EndsWithSssExtension(upperName) && !(data.size() >= 2 && IsBasicMarker(data[1]))) {
    const auto m = static_cast<std::uint8_t>((static_cast<std::uint8_t>(upperName[firstDot + 1]) + 0x80) & 0xFF);
    std::uint8_t prefix[11];
    prefix[0] = prefix[1] = prefix[2] = m;
    PutText(prefix + 3, upperName.substr(0, std::min<std::size_t>(firstDot, 8)), 8, 0x20);
    data.insert(data.begin(), prefix, prefix + 11);
    L += 11;
    prefixed = true;
  }

  // Name test for block-less data.
  if (!prefixed && kind == TTapeSourceKind::skBlockless && !HasBasicMarker(data.data(), data.size())) {
    bool passes = data.size() >= 11;
    for (std::size_t i = 0; passes && i < 11; ++i) {
      const std::uint8_t b = data[i];
      if (!(b == 0x00 || (b >= 0x21 && b <= 0x7F))) passes = false;
    }
    if (!passes) kind = TTapeSourceKind::skMemoryDump;
  }

  // Dump header.
  if (kind == TTapeSourceKind::skMemoryDump) {
    std::uint8_t h[BlockDataSize] = {};
    if (firstDot != std::string::npos) {
      PutText(h, upperName.substr(0, std::min<std::size_t>(firstDot, 8)), 8, 0);
      PutText(h + 8, upperName.substr(firstDot + 1, 3), 3, 0);
    }
    h[16] = 3;
    PutWord(h + 17, 0x0300);
    PutWord(h + 19, static_cast<std::uint16_t>((0x0300 + L) & 0xFFFF));
    PutWord(h + 21, 0xFFFF);
    data.insert(data.begin(), h, h + BlockDataSize);
    L += BlockDataSize;
  }

  // Block numbers.
  if (kind == TTapeSourceKind::skBlockless || kind == TTapeSourceKind::skMemoryDump) {
    const std::int64_t n = (L + BlockDataSize - 1) / BlockDataSize;
    img.assign(static_cast<std::size_t>(L + n), 0);
    for (std::int64_t p = 0; p < n; ++p) {
      const std::size_t src = static_cast<std::size_t>(p * BlockDataSize);
      const std::size_t len = std::min<std::size_t>(BlockDataSize, data.size() - src);
      const std::size_t dst = static_cast<std::size_t>(p * BlockSize);
      img[dst] = static_cast<std::uint8_t>(p & 0xFF);
      std::memcpy(img.data() + dst + 1, data.data() + src, len);
    }
    img[static_cast<std::size_t>(BlockSize * (n - 1))] = 0xFF;
    L += n;
  } else {
    img = std::move(data);
  }

  // Whole blocks.
  if (L % BlockSize != 0) {
    L += BlockSize - L % BlockSize;
    img.resize(static_cast<std::size_t>(L), 0);
  }

  // Decode.
  TTapeHeader& h = out.Header;
  const std::uint8_t* b = img.data();
  if (HasBasicMarker(b + 1, img.size() - 1)) {
    h.Kind = "BASIC";
    h.Name = DecodeText(b + 4, 8);
    h.Ext = std::string{static_cast<char>(b[1] - 0x80), static_cast<char>(b[2] - 0x80),
                        static_cast<char>(b[3] - 0x80)};
    h.FirstBlock = b[0];
    h.AADR = 0x0401;
    h.EADR = static_cast<std::uint16_t>(0x0401 + Word(b + 12));
    h.SADR = 0;
  } else {
    h.Kind = "MC";
    h.Name = DecodeText(b + 1, 8);
    h.Ext = DecodeText(b + 9, 3);
    h.AADR = Word(b + 18);
    h.EADR = Word(b + 20);
    h.SADR = Word(b + 22);
    h.FirstBlock = b[16];
  }
  h.Size = static_cast<std::int32_t>(L);

  // BASIC renumbering of block-less data.
  if (kind == TTapeSourceKind::skBlockless && h.Kind == "BASIC") {
    for (std::size_t k = 0; k * BlockSize < img.size(); ++k)
      img[k * BlockSize] = static_cast<std::uint8_t>((k + 1) & 0xFF);
    h.FirstBlock = img[0];
  }
  out.SourceKind = kind;
  return out;
}

void LoadTapeImage(const std::string& fileName, const WarningHandler& warn) {
  LoadedImage loaded = BuildTapeImage(ReadWholeFile(fileName), FileNamePart(fileName), fileName, warn);
  TapeImage = std::move(loaded.Image);
  TapeHeader = std::move(loaded.Header);
}

void UpdateHeaderBlock() {
  if (TapeImage.size() < static_cast<std::size_t>(BlockSize)) return;
  std::uint8_t* d = TapeImage.data() + 1;  // data bytes of the header block
  if (TapeHeader.Kind == "BASIC") {
    PutText(d + 3, TapeHeader.Name, 8, 0x20);
    PutText(d, TapeHeader.Ext, 3, 0x20);
    for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>((d[i] + 0x80) & 0xFF);
  } else if (TapeHeader.Kind == "MC") {
    PutText(d, TapeHeader.Name, 8, 0);
    PutText(d + 8, TapeHeader.Ext, 3, 0);
    PutWord(d + 17, TapeHeader.AADR);
    PutWord(d + 19, TapeHeader.EADR);
    PutWord(d + 21, TapeHeader.SADR);
  }
}

std::uint32_t ParseHexAddress(const std::string& text) {
  auto fail = [&]() { return EConvertError(FormatMessage("'%s' ist kein gültiger Integerwert", {"$" + text})); };
  if (text.empty()) throw fail();
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else throw fail();
    if (significant > 0 || digit != 0) ++significant;
    if (significant > 8) throw fail();
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

void SetLoadAddress(const std::string& text) {
  const auto a = static_cast<std::uint16_t>(ParseHexAddress(text) & 0xFFFF);
  TapeHeader.EADR = static_cast<std::uint16_t>(TapeHeader.EADR - TapeHeader.AADR + a);
  TapeHeader.AADR = a;
  UpdateHeaderBlock();
}

void SetStartAddress(const std::string& text) {
  TapeHeader.SADR = static_cast<std::uint16_t>(ParseHexAddress(text) & 0xFFFF);
  UpdateHeaderBlock();
}

void SetFileName(const std::string& text) {
  const std::string bytes = Utf8ToLatin1(text);
  const auto dot = bytes.find('.');
  if (dot != std::string::npos) {
    TapeHeader.Name = bytes.substr(0, std::min<std::size_t>(dot, 8));
    TapeHeader.Ext = bytes.substr(dot + 1, 3);
  } else {
    TapeHeader.Name = bytes.substr(0, 8);
    TapeHeader.Ext = TapeHeader.Kind == "BASIC" ? "SSS" : "COM";
  }
  UpdateHeaderBlock();
}

std::vector<std::uint8_t> EncodeTapeFile(const TKCBinaryFile& image, TTapeLayout layout) {
  std::vector<std::uint8_t> out;
  if (layout == TTapeLayout::tlTapeFile) {
    out.resize(TapeMagic.size() + image.size());
    std::memcpy(out.data(), TapeMagic.data(), TapeMagic.size());
    if (!image.empty()) std::memcpy(out.data() + TapeMagic.size(), image.data(), image.size());
    return out;
  }
  // Data only: 128 data bytes per block; missing bytes of a partial last block are zero.
  const std::int32_t blocks = BlockCount(image);
  out.assign(static_cast<std::size_t>(blocks) * BlockDataSize, 0);
  for (std::int32_t k = 0; k < blocks; ++k) {
    const std::size_t src = static_cast<std::size_t>(k) * BlockSize + 1;
    if (src >= image.size()) break;
    const std::size_t len = std::min<std::size_t>(BlockDataSize, image.size() - src);
    std::memcpy(out.data() + static_cast<std::size_t>(k) * BlockDataSize, image.data() + src, len);
  }
  return out;
}

void SaveTapeImage(const std::string& fileName, TTapeLayout layout) {
  const std::vector<std::uint8_t> bytes = EncodeTapeFile(TapeImage, layout);
  AtomicFile file(fileName);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

std::string HeaderFileName(const TTapeHeader& header) {
  return Latin1ToUtf8(header.Name + "." + header.Ext);
}

}  // namespace bandlauf
