// SPDX-License-Identifier: MIT
// The check before a save: does the loader find the same program in what is written?
#include "tape/reopen_check.h"

#include <algorithm>
#include <vector>

#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// A header text as the loader reads it back (DecodeHeader): up to the first NUL, without
// trailing bytes of code 0x20 or less.
std::string AsReadBack(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= 0x20) text.pop_back();
  return text;
}

bool SameProgram(const TTape& saved, const TTape& reopened) {
  const TTapeHeader& s = saved.TapeHeader;
  const TTapeHeader& r = reopened.TapeHeader;
  if (r.Kind != s.Kind || r.Name != AsReadBack(s.Name) || r.Ext != AsReadBack(s.Ext)) return false;
  if (reopened.TapeImage.size() != saved.TapeImage.size()) return false;
  // A BASIC header holds no addresses: they follow from the program.
  return KindOf(s) == TFileKind::fkBasic || (r.AADR == s.AADR && r.EADR == s.EADR && r.SADR == s.SADR);
}

// A type a BASIC header can hold: the same letter three times, within the marker range.
bool IsBasicType(const std::string& ext) {
  if (ext.size() != ExtLength) return false;
  return std::all_of(ext.begin(), ext.end(), [&](char c) { return c == ext[0]; }) &&
         IsBasicMarker(static_cast<std::uint8_t>(static_cast<std::uint8_t>(ext[0]) + BasicTypeBias));
}

// What the loader's name test of data without block numbers stumbles on: the first
// byte of the MC header's name and type that is neither NUL nor within 0x21-0x7F.
std::string NameTestReason(const TKCBinaryFile& image) {
  const std::size_t from = TMcHeaderLayout::Name.Offset;
  const std::size_t to = TMcHeaderLayout::Ext.Offset + TMcHeaderLayout::Ext.Width;
  for (std::size_t i = from; i < to && i < image.size(); ++i) {
    const std::uint8_t b = image[i];
    if (PassesNameTestByte(b)) continue;
    const std::string field = i < TMcHeaderLayout::Ext.Offset ? "der Name" : "der Typ";
    std::string what;
    if (b == 0x20)
      what = "ein Leerzeichen";
    else if (b < 0xA0)  // C0 and C1
      what = "das Steuerzeichen " + Hex2(b) + "H";
    else
      what = "„" + Latin1ToUtf8(std::string(1, static_cast<char>(b))) + "“ (" + Hex2(b) + "H)";
    return field + " enthält " + what + ", erlaubt sind nur Zeichen von 21H bis 7FH; sie wird als Speicherabzug geöffnet";
  }
  return "sie wird als Speicherabzug geöffnet";
}

// Whether the loader takes the bytes for a BASIC program without the start of its
// header: a .sss file whose first block holds no type marker letter at byte 1.
bool TakenForBareBasic(const std::vector<std::uint8_t>& bytes, TTapeLayout layout, const std::string& fileNamePart) {
  if (!HasBasicExtension(fileNamePart)) return false;
  const std::size_t probe =
      (layout == TTapeLayout::tlTapeFile ? TTapeFileLayout::Blocks : 0) + TBasicHeaderLayout::Marker.Offset;
  return probe < bytes.size() && !IsBasicMarker(bytes[probe]);
}

}  // namespace

std::string ReopenProblem(const TTape& tape, TTapeLayout layout, const std::string& fileNamePart) {
  const TFileKind kind = KindOf(tape.TapeHeader);
  if (kind == TFileKind::fkNone || tape.TapeImage.size() < static_cast<std::size_t>(BlockSize)) return {};
  const std::vector<std::uint8_t> bytes = EncodeTapeFile(tape.TapeImage, layout);
  const TTape reopened = BuildTapeImage(bytes, fileNamePart, fileNamePart, {});
  if (SameProgram(tape, reopened)) return {};

  if (kind == TFileKind::fkBasic && !IsBasicType(tape.TapeHeader.Ext))
    return "der Typ eines BASIC-Programms ist dreimal derselbe Buchstabe von S bis Y";
  if (reopened.SourceKind == TTapeSourceKind::skMemoryDump) return NameTestReason(tape.TapeImage);
  if (kind == TFileKind::fkMC && TakenForBareBasic(bytes, layout, fileNamePart))
    return "eine Datei mit der Endung .sss wird als BASIC-Programm geöffnet";
  if (kind == TFileKind::fkMC && KindOf(reopened.TapeHeader) == TFileKind::fkBasic)
    return "der Name beginnt wie die Typkennung eines BASIC-Programms; sie wird als BASIC-Programm geöffnet";
  if (layout == TTapeLayout::tlDataOnly && reopened.SourceKind == TTapeSourceKind::skBlockImage)
    return "ihre Länge ist ein Vielfaches von 129 Bytes; sie wird als Blockabbild geöffnet";
  const TTapeHeader& r = reopened.TapeHeader;
  return "sie wird als " + r.Kind + "-Datei „" + HeaderFileName(r) + "“ (" + Hex4(r.AADR) + "–" + Hex4(r.EADR) +
         ", Start " + Hex4(r.SADR) + ") geöffnet";
}

std::string ReopenWarning(const TTape& tape, const std::string& problem) {
  return "Die Datei wird beim Öffnen nicht als Programm „" + HeaderFileName(tape.TapeHeader) + "“ erkannt: " +
         problem + ".";
}

}  // namespace bandlauf
