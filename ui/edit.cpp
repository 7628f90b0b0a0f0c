// SPDX-License-Identifier: MIT
// The one-line edit with its exit signal on every focus move and its optional upper-case mode.
#include "ui/edit.h"

#include <QFocusEvent>
#include <QValidator>

namespace bandlauf {

namespace {

// Capitals letter by letter: a character whose capital is a single character becomes
// it, every other character stays (so the length never changes and "ß" stays "ß").
QString UpperChars(QString text) {
  for (QChar& c : text) c = c.toUpper();
  return text;
}

// Runs on every text the edit takes, typed, pasted or set by the program.
class TUpperCaseValidator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = UpperChars(input);
    return Acceptable;
  }
};

}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::SetUpperCase(bool on) {
  if (on == FUpperCase) return;
  FUpperCase = on;
  setValidator(on ? new TUpperCaseValidator(this) : nullptr);
  if (on) setText(UpperChars(text()));
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Losing the activation (another window, a modal box) or opening a popup is no exit:
  // the focus stays with this control inside the window.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
    return;
  emit Exit();
}

}  // namespace bandlauf
