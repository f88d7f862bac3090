#include "wizards/GridView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

TGridView::TGridView(QWidget* Parent, const QString& Name, bool RadioBoxes) : QWidget(Parent) {
  setObjectName(Name);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  const int w = std::max(12, style()->pixelMetric(
                                 RadioBoxes ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, this));
  const int h = std::max(12, style()->pixelMetric(
                                 RadioBoxes ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr, this));
  FBoxSize = QSize(w, h);
  FRowHeight = std::max(std::max(h, 16) + 5, fontMetrics().height() + 2);
}

void TGridView::SetImages(TCustomImageList* Images) {
  FImages = Images;
  LayOut();
  update();
}

void TGridView::SetCurrentRow(int Row) {
  FCurrent = Row;
  update();
}

QSize TGridView::sizeHint() const {
  return QSize(std::max(320, FContentWidth), std::max(Boxes().RowCount(), 1) * FRowHeight);
}

QRect TGridView::BoxRect(int Row) const {
  const TGridRect b = Boxes().BoxRectOf(Row);
  if (b.Empty()) return {};
  return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

void TGridView::RowsChanged() {
  Boxes().Interaction.Reset();
  FCurrent = Boxes().RowCount() == 0 ? -1 : 0;
  setToolTip({});
  LayOut();
  update();
}

void TGridView::LayOut() {
  Boxes().LayOutBoxes(FRowHeight, FBoxSize.width(), FBoxSize.height());
  FContentWidth = ContentWidth();
  setMinimumSize(FContentWidth, std::max(Boxes().RowCount(), 1) * FRowHeight);
  updateGeometry();
}

int TGridView::RowAt(int Y) const {
  const int r = Y / FRowHeight;
  return Y >= 0 && r < Boxes().RowCount() ? r : -1;
}

void TGridView::Apply(const TGridEffect& Effect) {
  for (int r : Effect.Repaint) update(0, r * FRowHeight, width(), FRowHeight);
  if (Effect.HintChanged) {
    setToolTip(QString::fromStdString(Effect.Hint));
    QToolTip::hideText();
  }
  if (Effect.Toggled) {
    update();
    if (OnToggled) OnToggled();
  }
}

void TGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const TGridBoxes& boxes = Boxes();
  for (int i = 0; i < boxes.RowCount(); ++i) {
    const QRect cell(0, i * FRowHeight, width(), FRowHeight);
    const bool current = i == FCurrent && hasFocus();
    TGridRowPaint paint;
    if (!RowPaint(i, current, paint)) continue;
    paint.BoxRect = BoxRect(i);
    paint.BoxLook = boxes.BoxLook(i);
    PaintGridRow(p, *this, cell, paint, FImages, FBoxSize);
    if (current && (!FFocusOnBoxRowsOnly || paint.Button == bbsCheckNormal || paint.Button == bbsRadioNormal ||
                    paint.Button == bbsDisabled)) {
      QStyleOptionFocusRect fr;
      fr.initFrom(this);
      fr.rect = cell.adjusted(1, 1, -1, -1);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
  }
}

void TGridView::mousePressEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    if (row >= 0) FCurrent = row;
    Apply(Boxes().MouseDown(row, pt.x(), pt.y()));
    update();
  } catch (...) {
  }
}

void TGridView::mouseMoveEvent(QMouseEvent* Event) {
  try {
    const QPoint pt = Event->position().toPoint();
    Apply(Boxes().MouseMove(RowAt(pt.y()), pt.x(), pt.y()));
  } catch (...) {
  }
}

void TGridView::mouseReleaseEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    Apply(Boxes().MouseUp(RowAt(Event->position().toPoint().y())));
  } catch (...) {
  }
}

void TGridView::leaveEvent(QEvent*) {
  try {
    Apply(Boxes().MouseLeave());
  } catch (...) {
  }
}

void TGridView::keyPressEvent(QKeyEvent* Event) {
  try {
    const int key = Event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier && Boxes().IsBoxRow(FCurrent)) {
      Event->accept();
      Apply(Boxes().ToggleKey(FCurrent));
      return;
    }
    if (key == Qt::Key_Down && FCurrent + 1 < Boxes().RowCount()) SetCurrentRow(FCurrent + 1);
    else if (key == Qt::Key_Up && FCurrent > 0) SetCurrentRow(FCurrent - 1);
    else QWidget::keyPressEvent(Event);
  } catch (...) {
  }
}
