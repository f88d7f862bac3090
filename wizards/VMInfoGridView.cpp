#include "wizards/VMInfoGridView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include "controls/ImageList.h"
#include "wizards/GridRowPainter.h"

TVMInfoGridView::TVMInfoGridView(QWidget* Parent) : QWidget(Parent) {
  setObjectName("dgVMInfo");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  const int w = std::max(12, style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this));
  const int h = std::max(12, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
  FBoxSize = QSize(w, h);
  FRowHeight = std::max(std::max(h, 16) + 5, fontMetrics().height() + 2);
}

void TVMInfoGridView::Fill(TDisplayVMObj* VM) {
  FRows = FillVMInfoGrid(VM);
  FInteraction.Reset();
  FCurrent = FRows.empty() ? -1 : 0;
  LayOutBoxes();
  setMinimumHeight(static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) * FRowHeight);
  updateGeometry();
  update();
}

void TVMInfoGridView::SetCurrentRow(int Row) {
  FCurrent = Row;
  update();
}

QSize TVMInfoGridView::sizeHint() const {
  return QSize(320, static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) * FRowHeight);
}

void TVMInfoGridView::LayOutBoxes() {
  for (std::size_t r = 0; r < FRows.size(); ++r) {
    TDisplayInfo& row = FRows[r];
    const int x = row.Level * 16 + 8;
    const int top = static_cast<int>(r) * FRowHeight + (FRowHeight - FBoxSize.height()) / 2;
    row.ButtonRect = row.Button == bbsCheckNormal
                         ? TGridRect{x, top, x + FBoxSize.width(), top + FBoxSize.height()}
                         : TGridRect{};
  }
}

QRect TVMInfoGridView::BoxRect(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return {};
  const TGridRect& b = FRows[Row].ButtonRect;
  return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

int TVMInfoGridView::RowAt(int Y) const {
  const int r = Y / FRowHeight;
  return Y >= 0 && r < static_cast<int>(FRows.size()) ? r : -1;
}

void TVMInfoGridView::Apply(const TGridEffect& Effect) {
  for (int r : Effect.Repaint) update(0, r * FRowHeight, width(), FRowHeight);
  if (Effect.HintChanged) {
    setToolTip(QString::fromStdString(Effect.Hint));
    if (Effect.Hint.empty()) QToolTip::hideText();
  }
  if (Effect.Toggled) {
    update();
    if (OnToggled) OnToggled();
  }
}

void TVMInfoGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    const TDisplayInfo& row = FRows[i];
    const QRect cell(0, static_cast<int>(i) * FRowHeight, width(), FRowHeight);
    if (row.Text.empty()) continue;
    TGridRowPaint paint;
    paint.Text = QString::fromStdString(row.Text);
    paint.Font = font();
    paint.Font.setBold(row.Style == 1 || row.Style == 2);
    if (row.Style == 3) paint.Color = Qt::red;
    paint.Header = row.Style == 2;
    paint.X = row.Level * 16 + 8;
    paint.Button = row.Button;
    paint.BoxRect = BoxRect(static_cast<int>(i));
    paint.Checked = row.VM && row.VM->GetChecked(row.ObjType, row.ObjIndex);
    paint.BoxLook = GridBoxLook(FInteraction, static_cast<int>(i));
    paint.ImageIndex = row.ImageIndex;
    PaintGridRow(p, *this, cell, paint, FImages, FBoxSize);
    if (static_cast<int>(i) == FCurrent && hasFocus()) {
      QStyleOptionFocusRect fr;
      fr.initFrom(this);
      fr.rect = cell.adjusted(1, 1, -1, -1);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
  }
}

void TVMInfoGridView::mousePressEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    if (row >= 0) FCurrent = row;
    Apply(GridMouseDown(FInteraction, FRows, row, pt.x(), pt.y()));
    update();
  } catch (...) {
  }
}

void TVMInfoGridView::mouseMoveEvent(QMouseEvent* Event) {
  try {
    const QPoint pt = Event->position().toPoint();
    Apply(GridMouseMove(FInteraction, FRows, RowAt(pt.y()), pt.x(), pt.y()));
  } catch (...) {
  }
}

void TVMInfoGridView::mouseReleaseEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    Apply(GridMouseUp(FInteraction, FRows, RowAt(Event->position().toPoint().y())));
  } catch (...) {
  }
}

void TVMInfoGridView::leaveEvent(QEvent*) {
  try {
    Apply(GridMouseLeave(FInteraction));
  } catch (...) {
  }
}

void TVMInfoGridView::keyPressEvent(QKeyEvent* Event) {
  try {
    const int key = Event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier && FCurrent >= 0 && FCurrent < static_cast<int>(FRows.size()) &&
        FRows[FCurrent].Button == bbsCheckNormal) {
      Event->accept();
      Apply(GridToggleKey(FRows, FCurrent));
      return;
    }
    if (key == Qt::Key_Down && FCurrent + 1 < static_cast<int>(FRows.size())) SetCurrentRow(FCurrent + 1);
    else if (key == Qt::Key_Up && FCurrent > 0) SetCurrentRow(FCurrent - 1);
    else QWidget::keyPressEvent(Event);
  } catch (...) {
  }
}
