// SPDX-License-Identifier: MIT
// An up-down beside an associated edit: two small arrow buttons that step a position
// from Min to Max by one without wrapping. The position is written into the edit as a
// decimal number whenever it changes; reading it parses the edit's text and keeps the
// last valid position when the text is no whole number from Min to Max. The edit's
// up and down arrow keys step the position as well.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace bandlauf {

class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QWidget* parent = nullptr);

  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return FAssociate; }

  void SetRange(int min, int max);
  int Min() const { return FMin; }
  int Max() const { return FMax; }

  // Parses the edit's text; a whole number from Min to Max becomes the position,
  // anything else leaves the last valid one.
  int Position();
  // Stores the nearer bound when position lies outside Min to Max and writes the
  // position into the edit.
  void SetPosition(int position);

  // One step up or down, as the arrows and the arrow keys do.
  void StepUp() { Step(+1); }
  void StepDown() { Step(-1); }

  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void Step(int delta);

  QLineEdit* FAssociate = nullptr;
  QToolButton* FUp;
  QToolButton* FDown;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

}  // namespace bandlauf
