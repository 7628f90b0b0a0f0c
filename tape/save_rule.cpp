// SPDX-License-Identifier: MIT
// The save rule.
#include "tape/save_rule.h"

namespace bandlauf {

namespace {

std::string EntryExtension(int entry, TFileKind kind) {
  switch (static_cast<TSaveEntry>(entry)) {
    case TSaveEntry::seTapeFile: return ".tap";
    case TSaveEntry::seDataOnly:
    case TSaveEntry::seBasic: return DataOnlyExtension(kind);
    case TSaveEntry::seWav: return ".wav";
  }
  // The cast accepts numbers outside the enum; they end up here, and the empty extension makes
  // ChooseSave keep sfDataOnly.
  return "";
}

}  // namespace

TSaveChoice ChooseSave(int entry, const std::string& typedExtension, TFileKind kind) {
  TSaveChoice choice{TSaveFormat::sfDataOnly, typedExtension.empty() ? EntryExtension(entry, kind) : ""};
  // A typed extension beats the entry: entry 4 with ".tap" typed gives sfTapeFile and an empty
  // AddedExtension.
  const std::string& ext = typedExtension.empty() ? choice.AddedExtension : typedExtension;
  if (ext == ".tap") choice.Format = TSaveFormat::sfTapeFile;
  else if (ext == ".wav") choice.Format = TSaveFormat::sfWav;
  return choice;
}

}  // namespace bandlauf
