// SPDX-License-Identifier: MIT
// A one-line edit with the two behaviours the window relies on: an exit signal every
// time the keyboard focus moves from it to another control of the window (changed or
// not), and an optional upper-case mode that turns every letter into a capital, typed
// or set by the program.
#pragma once

#include <QLineEdit>

namespace bandlauf {

class TEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEdit(QWidget* parent = nullptr);

  // Every letter a capital from now on, including the text already held.
  void SetUpperCase(bool on);
  bool UpperCase() const { return FUpperCase; }

signals:
  // The focus went to another control of the same window. Not sent when the window
  // itself loses the activation or a popup opens.
  void Exit();

protected:
  void focusOutEvent(QFocusEvent* event) override;

private:
  bool FUpperCase = false;
};

}  // namespace bandlauf
