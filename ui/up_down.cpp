// SPDX-License-Identifier: MIT
// The up-down arrows that step a position in their associated edit without wrapping.
#include "ui/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace bandlauf {

// Neither the buttons nor this widget take the focus, so the edit keeps the keyboard while an
// arrow is clicked. Holding an arrow down repeats the step.
TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  for (QToolButton* b : {FUp, FDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(7, 7));
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  FUp->setObjectName("up");
  FDown->setObjectName("down");
  connect(FUp, &QToolButton::clicked, this, &TUpDown::StepUp);
  connect(FDown, &QToolButton::clicked, this, &TUpDown::StepDown);
  setFocusPolicy(Qt::NoFocus);
}

// Null only detaches the former edit. A new edit's text is overwritten with the current position.
void TUpDown::SetAssociate(QLineEdit* edit) {
  if (FAssociate) FAssociate->removeEventFilter(this);
  FAssociate = edit;
  if (FAssociate) {
    FAssociate->installEventFilter(this);
    FAssociate->setText(QString::number(FPosition));
  }
}

// A max below min leaves one value: SetRange(5, 2) gives 5 to 5.
void TUpDown::SetRange(int min, int max) {
  FMin = min;
  FMax = std::max(min, max);
  FPosition = std::clamp(FPosition, FMin, FMax);
}

// Takes over a number typed into the edit, so reading can change FPosition. Empty, non-numeric or
// out-of-range text is ignored: in 0 to 9, "12" returns the last valid position.
int TUpDown::Position() {
  if (FAssociate) {
    bool ok = false;
    const int value = FAssociate->text().toInt(&ok, 10);
    if (ok && value >= FMin && value <= FMax) FPosition = value;
  }
  return FPosition;
}

void TUpDown::SetPosition(int position) {
  FPosition = std::clamp(position, FMin, FMax);
  if (FAssociate) FAssociate->setText(QString::number(FPosition));
}

// Steps from what is typed, if valid. At a limit nothing is rewritten: in 0 to 9, 9 + 1 clamps to
// 9.
void TUpDown::Step(int delta) {
  const int current = Position();
  const int next = std::clamp(current + delta, FMin, FMax);
  if (next != current) SetPosition(next);
}

// Returning true keeps the arrow keys from the edit; other keys still reach it.
bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FAssociate && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up) {
      StepUp();
      return true;
    }
    if (key->key() == Qt::Key_Down) {
      StepDown();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The lower button gets the odd pixel: a height of 21 splits into 10 and 11.
void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  FDown->setGeometry(0, half, width(), height() - half);
}

}  // namespace bandlauf
