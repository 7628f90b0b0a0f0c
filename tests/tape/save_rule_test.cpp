// SPDX-License-Identifier: MIT
// The save rule: the layout and the extension a save gets from the dialog entry, the
// extension typed and the kind of file.
#include <gtest/gtest.h>

#include "tape/save_rule.h"

namespace bandlauf {
namespace {

TEST(SaveRule, EntryTypedExtensionAndKindPickTheLayout) {
  struct Case {
    int entry;
    const char* typed;
    TFileKind kind;
    TSaveFormat format;
    const char* added;
  } cases[] = {
      // Nothing typed: the entry decides, data only by the kind.
      {1, "", TFileKind::fkMC, TSaveFormat::sfTapeFile, ".tap"},
      {2, "", TFileKind::fkMC, TSaveFormat::sfDataOnly, ".kcc"},
      {2, "", TFileKind::fkBasic, TSaveFormat::sfDataOnly, ".sss"},
      {3, "", TFileKind::fkMC, TSaveFormat::sfDataOnly, ".kcc"},
      {3, "", TFileKind::fkBasic, TSaveFormat::sfDataOnly, ".sss"},
      {4, "", TFileKind::fkBasic, TSaveFormat::sfWav, ".wav"},
      {0, "", TFileKind::fkMC, TSaveFormat::sfDataOnly, ""},
      // A typed extension wins over the entry and is not added again.
      {2, ".tap", TFileKind::fkMC, TSaveFormat::sfTapeFile, ""},
      {1, ".wav", TFileKind::fkMC, TSaveFormat::sfWav, ""},
      {1, ".com", TFileKind::fkMC, TSaveFormat::sfDataOnly, ""},
      {4, ".sss", TFileKind::fkBasic, TSaveFormat::sfDataOnly, ""},
      {1, ".", TFileKind::fkMC, TSaveFormat::sfDataOnly, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << ", typed \"" << c.typed << "\"");
    const TSaveChoice choice = ChooseSave(c.entry, c.typed, c.kind);
    EXPECT_EQ(choice.Format, c.format);
    EXPECT_EQ(choice.AddedExtension, c.added);
  }
}

}  // namespace
}  // namespace bandlauf
