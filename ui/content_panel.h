// SPDX-License-Identifier: MIT
// The reading window's tab "Inhalt": what the selected file holds (BASIC listing,
// disassembly, text or hex), line by line from the core, each line from a block that is
// not good tinted and marked.
#pragma once

#include <QWidget>

#include "merge/tape_files.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace bandlauf {

class TContentPanel : public QWidget {
  Q_OBJECT

public:
  explicit TContentPanel(QWidget* parent = nullptr);

  // Shows file's content; nullptr empties the view. The file must stay until the next
  // call (the window calls it whenever its list of files changes): "Hex" shows it again.
  void ShowFile(const TFoundFile* file);

  // For the tests.
  QListWidget* Lines() const { return FLines; }
  QLabel* Title() const { return FTitle; }
  QCheckBox* HexBox() const { return FHex; }

private:
  void Fill();

  const TFoundFile* FFile = nullptr;
  QLabel* FTitle = nullptr;
  QCheckBox* FHex = nullptr;
  QListWidget* FLines = nullptr;
};

}  // namespace bandlauf
