// SPDX-License-Identifier: MIT
// A push button as this window's users know it: Enter and the keypad's Enter click the
// focused button as Space does, without any button becoming the default button.
#pragma once

#include <QPushButton>

namespace bandlauf {

class TButton : public QPushButton {
  Q_OBJECT
public:
  explicit TButton(const QString& text, QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace bandlauf
