/*
 * Draws captions with inline style codes, measuring them first where size or placement depends on
 * it. In both styled labels the setters store a value and ask for a repaint, and Paint hands the
 * result of GetStyledText to a drawing routine whose last argument tells a measuring pass (false)
 * from a drawing one (true). TMultiStyleText can also fit its own bounds to the measured text.
 * Transparency is held in the WA_OpaquePaintEvent attribute alone, so Paint must fill the whole
 * widget whenever that attribute is set.
 */
#include "controls/StyledLabels.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/QtTextCanvas.h"

namespace {

// Horizontal start of a measured block of width W inside R (right and centre alignment).
int BlockLeft(Qt::Alignment Alignment, const QRect& R, int HorzSpace, int W) {
  // Right alignment keeps HorzSpace free at the right edge, centring ignores it: in an R from 0,
  // 200 wide, a W of 60 starts at 135 with HorzSpace 5, and centred at (200 - 60) / 2 = 70.
  if (Alignment & Qt::AlignRight) return R.left() + R.width() - HorzSpace - W;
  if (Alignment & Qt::AlignHCenter) return (R.left() + R.width() + R.left() - W) / 2;
  return R.left() + HorzSpace;
}

}  // namespace

TMultiStyleText::TMultiStyleText(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  resize(65, 17);
}

void TMultiStyleText::SetAlignment(Qt::Alignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  update();
}

void TMultiStyleText::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBoundsToText();
}

void TMultiStyleText::SetFontColors(const QStringList& Value) {
  FFontColors = Value;
  update();
}

void TMultiStyleText::SetHorizontalSpace(int Value) {
  if (Value == FHorzSpace) return;
  FHorzSpace = Value;
  AdjustBoundsToText();
  update();
}

void TMultiStyleText::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  update();
}

void TMultiStyleText::SetTransparent(bool Value) {
  // Recorded before the comparison, so assigning the value already in force still counts as an
  // explicit choice.
  FTransparentSet = true;
  if (Value == Transparent()) return;
  setAttribute(Qt::WA_OpaquePaintEvent, !Value);
  update();
}

void TMultiStyleText::SetTransparentCharBk(bool Value) {
  if (Value == FTransparentCharBk) return;
  FTransparentCharBk = Value;
  update();
}

void TMultiStyleText::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBoundsToText();
  update();
}

void TMultiStyleText::SetCaption(const QString& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  update();
  AdjustBoundsToText();
}

// An invalid FColor, the default, follows the palette.
QColor TMultiStyleText::Color() const { return FColor.isValid() ? FColor : palette().color(QPalette::Window); }

void TMultiStyleText::SetColor(const QColor& Value) {
  if (Value == FColor) return;
  FColor = Value;
  update();
}

// Zero stands for no wrapping, so a wrapped width is held at 1 or more: a width of 10 with
// FHorzSpace 12 gives 1, not -2.
int TMultiStyleText::WrapWidth(int Width) const { return FWordWrap ? std::max(1, Width - FHorzSpace) : 0; }

void TMultiStyleText::AdjustBoundsToText() {
  if (!FAutoSize) return;
  try {
    Measure();
  } catch (...) {
    // called from event handlers: a failed measure keeps the bounds
  }
}

// Measures without a painter, wrapping at the present width, then fits the bounds. FHorzSpace is
// added to the text width because WrapWidth takes it off again: at width 100 and space 10 the wrap
// is 90; a text 80 wide gives a new width of 90, and the next paint wraps at 80.
void TMultiStyleText::Measure() {
  TQtTextCanvas Canvas(nullptr, font(), palette().color(QPalette::WindowText));
  const std::vector<std::string> Colors = ToStdList(FFontColors);
  TTextPoint Size;
  DrawMultiStyleText(Canvas, 0, 0, ToTextStyle(font(), palette().color(QPalette::WindowText)), &Colors,
                     GetStyledText().toStdString(), WrapWidth(width()), Size, false);
  const int NewWidth = Size.X + FHorzSpace, NewHeight = Size.Y;
  const int NewLeft = (FAlignment & Qt::AlignRight) ? x() + width() - NewWidth : x();
  setGeometry(NewLeft, y(), NewWidth, NewHeight);
}

void TMultiStyleText::paintEvent(QPaintEvent*) {
  // An exception must not pass through Qt's event dispatch; a failed paint leaves what was drawn
  // so far.
  try {
    Paint();
  } catch (...) {
  }
}

void TMultiStyleText::Paint() {
  QPainter P(this);
  const QRect R = rect();
  const QColor TextColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  TQtTextCanvas Canvas(&P, font(), TextColor);
  // With the opaque attribute Qt erases nothing beforehand, so the fill comes first. A transparent
  // label gets Color() only behind the text runs, and only when FTransparentCharBk is off.
  if (!Transparent()) P.fillRect(R, Color());
  else if (!FTransparentCharBk) Canvas.SetRunBackground(Color());

  const int Wrap = WrapWidth(R.width());
  const std::vector<std::string> Colors = ToStdList(FFontColors);
  const TTextStyle Base = ToTextStyle(font(), TextColor);
  const std::string Text = GetStyledText().toStdString();
  int X = R.left() + FHorzSpace, Y = R.top();
  // Left-aligned text at the top needs no size and is drawn in one pass; other placements measure
  // first. A text 16 high centred in a height of 40 starts at (40 - 16) / 2 = 12.
  if ((FAlignment & (Qt::AlignRight | Qt::AlignHCenter)) || FLayout != TTextLayout::tlTop) {
    TQtTextCanvas Measure(&P, font(), TextColor);
    TTextPoint Size;
    DrawMultiStyleText(Measure, 0, 0, Base, &Colors, Text, Wrap, Size, false);
    X = BlockLeft(FAlignment, R, FHorzSpace, Size.X);
    if (FLayout == TTextLayout::tlCenter) Y = (R.top() + R.height() + R.top() - Size.Y) / 2;
    else if (FLayout == TTextLayout::tlBottom) Y = R.top() + R.height() - Size.Y;
  }
  TTextPoint Size;
  DrawMultiStyleText(Canvas, X, Y, Base, &Colors, Text, Wrap, Size, true);
}

void TMultiStyleText::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) AdjustBoundsToText();
}

TMultiFontText::TMultiFontText(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  resize(65, 17);
}

void TMultiFontText::SetAlignment(Qt::Alignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  update();
}

void TMultiFontText::SetFontNames(const QStringList& Value) {
  FFontNames = Value;
  update();
}

void TMultiFontText::SetFontColors(const QStringList& Value) {
  FFontColors = Value;
  update();
}

void TMultiFontText::SetHorizontalSpace(int Value) {
  if (Value == FHorzSpace) return;
  FHorzSpace = Value;
  update();
}

void TMultiFontText::SetBaseLineOffsetY(int Value) {
  if (Value == FBLOffsetY) return;
  FBLOffsetY = Value;
  update();
}

void TMultiFontText::SetTransparent(bool Value) {
  FTransparentSet = true;
  if (Value == Transparent()) return;
  setAttribute(Qt::WA_OpaquePaintEvent, !Value);
  update();
}

void TMultiFontText::SetTransparentCharBk(bool Value) {
  if (Value == FTransparentCharBk) return;
  FTransparentCharBk = Value;
  update();
}

void TMultiFontText::SetCaption(const QString& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  update();
}

QColor TMultiFontText::Color() const { return FColor.isValid() ? FColor : palette().color(QPalette::Window); }

void TMultiFontText::SetColor(const QColor& Value) {
  if (Value == FColor) return;
  FColor = Value;
  update();
}

// Measures on a canvas without a painter, so it needs no paint event; the link rectangle of this
// pass is dropped and FocusRect() stays as it was.
void TMultiFontText::GetTextSize(QPoint& ASize) const {
  const QColor TextColor = palette().color(QPalette::WindowText);
  TQtTextCanvas Canvas(nullptr, font(), TextColor);
  const std::vector<std::string> Names = ToStdList(FFontNames), Colors = ToStdList(FFontColors);
  TTextPoint Size;
  TTextRect Link;
  DrawMultiFontText(Canvas, 0, 0, ToTextStyle(font(), TextColor), &Names, &Colors, GetStyledText().toStdString(), Size,
                    Link, false);
  ASize = QPoint(Size.X, Size.Y);
}

void TMultiFontText::paintEvent(QPaintEvent*) {
  try {
    Paint();
  } catch (...) {
  }
}

void TMultiFontText::Paint() {
  QPainter P(this);
  const QRect R = rect();
  const QColor TextColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  TQtTextCanvas Canvas(&P, font(), TextColor);
  if (!Transparent()) {
    P.fillRect(R, Color());
    Canvas.SetRunBackground(Color());
  } else if (!FTransparentCharBk) {
    Canvas.SetRunBackground(Color());
  }
  // A negative offset counts up from the bottom edge, others down from the top: -4 in a height of
  // 17 puts the base line at 13.
  const int BaseLine = FBLOffsetY < 0 ? FBLOffsetY + R.top() + R.height() : FBLOffsetY + R.top();
  const std::vector<std::string> Names = ToStdList(FFontNames), Colors = ToStdList(FFontColors);
  const TTextStyle Base = ToTextStyle(font(), TextColor);
  const std::string Text = GetStyledText().toStdString();
  TTextPoint Size;
  TTextRect Link;
  int X = R.left() + FHorzSpace;
  if (FAlignment & (Qt::AlignRight | Qt::AlignHCenter)) {
    TQtTextCanvas Measure(&P, font(), TextColor);
    DrawMultiFontText(Measure, 0, 0, Base, &Names, &Colors, Text, Size, Link, false);
    X = BlockLeft(FAlignment, R, FHorzSpace, Size.X);
  }
  DrawMultiFontText(Canvas, X, BaseLine, Base, &Names, &Colors, Text, Size, Link, true);
  // A QRect built from two points includes both corners, while Link's right and bottom are taken
  // as exclusive, hence the -1: 10 to 50 becomes 10 to 49, which is 40 wide.
  FFocusRect = QRect(QPoint(Link.Left, Link.Top), QPoint(Link.Right - 1, Link.Bottom - 1));
}

TKPXStaticText::TKPXStaticText(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::StrongFocus);
}

void TKPXStaticText::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // A press dragged off the label and released outside does not count as a click.
  if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
  try {
    emit Clicked();
  } catch (...) {
  }
}
