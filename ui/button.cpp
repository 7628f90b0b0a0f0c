// SPDX-License-Identifier: MIT
// A push button that Enter and the keypad's Enter click as Space does.
#include "ui/button.h"

#include <QKeyEvent>

namespace bandlauf {

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // No default-button frame and no default button: only the focused button answers.
  setAutoDefault(false);
  setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && plain && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace bandlauf
