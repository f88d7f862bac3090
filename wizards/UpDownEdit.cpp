/*
 * Joins a line edit with two small arrow buttons that step its number. Typed and stepped changes
 * both pass through the edit, so textChanged reports either.
 */
#include "wizards/UpDownEdit.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDownEdit::TUpDownEdit(int Min, int Max, int MaxLength, QWidget* Parent)
    : QWidget(Parent), FEdit(new QLineEdit(this)), FMin(Min), FMax(Max) {
  FEdit->setMaxLength(MaxLength);
  auto* Row = new QHBoxLayout(this);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(1);
  Row->addWidget(FEdit, 1);
  auto* Buttons = new QVBoxLayout;
  Buttons->setSpacing(0);
  auto* Up = new QToolButton(this);
  auto* Down = new QToolButton(this);
  Up->setArrowType(Qt::UpArrow);
  Down->setArrowType(Qt::DownArrow);
  for (QToolButton* B : {Up, Down}) {
    B->setFixedSize(16, 11);
    B->setAutoRepeat(true);
    // A click on an arrow leaves the keyboard focus in the edit.
    B->setFocusPolicy(Qt::NoFocus);
    Buttons->addWidget(B);
  }
  Up->setObjectName("Up");
  Down->setObjectName("Down");
  Row->addLayout(Buttons);
  connect(Up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(Down, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(FEdit, &QLineEdit::textChanged, this, &TUpDownEdit::textChanged);
  setFocusProxy(FEdit);
}

void TUpDownEdit::Step(int Delta) {
  bool Ok = false;
  const int Value = FEdit->text().trimmed().toInt(&Ok);
  // With a range of 1 to 10, a step up from 10 stays at 10, a step down from 50 gives 10, and text
  // that is no number gives 1. FMin must not exceed FMax, as std::clamp requires.
  FEdit->setText(QString::number(Ok ? std::clamp(Value + Delta, FMin, FMax) : FMin));
}
