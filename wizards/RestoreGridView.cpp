#include "wizards/RestoreGridView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QToolTip>

#include "controls/ImageList.h"

TRestoreGridView::TRestoreGridView(QWidget* Parent) : QWidget(Parent) {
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

void TRestoreGridView::SetRows(TRestoreDisplayList Rows) {
  FRows = std::move(Rows);
  FState.Reset();
  FCurrent = FRows.empty() ? -1 : 0;
  setToolTip({});
  LayOutBoxes();
  setMinimumHeight(static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) * FRowHeight);
  updateGeometry();
  update();
}

void TRestoreGridView::SetCurrentRow(int Row) {
  FCurrent = Row;
  update();
}

QSize TRestoreGridView::sizeHint() const {
  return QSize(320, static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) * FRowHeight);
}

void TRestoreGridView::LayOutBoxes() {
  for (std::size_t r = 0; r < FRows.size(); ++r) {
    TRestoreDisplayInfo& row = FRows[r];
    const int x = row.OffsetX + 8;
    const int top = static_cast<int>(r) * FRowHeight + (FRowHeight - FBoxSize.height()) / 2;
    row.ButtonRect = row.Button == rbsCheckNormal
                         ? TRestoreGridRect{x, top, x + FBoxSize.width(), top + FBoxSize.height()}
                         : TRestoreGridRect{};
  }
}

QRect TRestoreGridView::BoxRect(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return {};
  const TRestoreGridRect& b = FRows[Row].ButtonRect;
  return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

int TRestoreGridView::RowAt(int Y) const {
  const int r = Y / FRowHeight;
  return Y >= 0 && r < static_cast<int>(FRows.size()) ? r : -1;
}

void TRestoreGridView::Apply(const TRestoreGridEffect& Effect) {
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

void TRestoreGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    const TRestoreDisplayInfo& row = FRows[i];
    const QRect cell(0, static_cast<int>(i) * FRowHeight, width(), FRowHeight);
    if (row.Text.empty()) continue;
    QFont f = font();
    p.setPen(palette().color(QPalette::Text));
    if (row.Style == 2) {
      QStyleOptionHeader h;
      h.initFrom(this);
      h.rect = cell;
      style()->drawControl(QStyle::CE_HeaderSection, &h, &p, this);
    }
    if (row.Style == 1 || row.Style == 2) f.setBold(true);
    if (row.Style == 5) p.setPen(QColor(0x80, 0x80, 0x80));
    if (row.Style == 6) p.setPen(QColor(0xFF, 0, 0));
    p.setFont(f);
    int x = row.OffsetX + 8;
    if (row.Button == rbsCheckNormal) {
      QStyleOptionButton b;
      b.initFrom(this);
      b.rect = BoxRect(static_cast<int>(i));
      b.state = QStyle::State_Enabled | (row.Checked ? QStyle::State_On : QStyle::State_Off);
      const int look = RestoreGridBoxLook(FState, static_cast<int>(i));
      if (look >= 1) b.state |= QStyle::State_MouseOver;
      if (look == 2) b.state |= QStyle::State_Sunken;
      style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &b, &p, this);
      x += FBoxSize.width() + 8;
    } else if (row.Button == rbsDisabled) {
      if (FImages) FImages->Draw(p, x, cell.top() + (FRowHeight - FImages->Height()) / 2, rgiNotCheck2);
      x += FBoxSize.width() + 8;
    } else if (row.Button == rbsOnlySpace) {
      x += FBoxSize.width() + 8;
    }
    if (FImages && row.ImageIndex >= 0) {
      if (row.ImageIndex < FImages->Count())
        FImages->Draw(p, x, cell.top() + (FRowHeight - FImages->Height()) / 2, row.ImageIndex);
      x += FImages->Width() + 8;
    }
    // Names come from stored files: drawn as plain text, one line.
    p.drawText(QRect(x, cell.top(), width() - x, FRowHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QString::fromStdString(row.Text));
    if (static_cast<int>(i) == FCurrent && hasFocus()) {
      QStyleOptionFocusRect fr;
      fr.initFrom(this);
      fr.rect = cell.adjusted(1, 1, -1, -1);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
  }
}

void TRestoreGridView::mousePressEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    if (row >= 0) FCurrent = row;
    Apply(RestoreGridMouseDown(FState, FRows, row, pt.x(), pt.y()));
    update();
  } catch (...) {
  }
}

void TRestoreGridView::mouseMoveEvent(QMouseEvent* Event) {
  try {
    const QPoint pt = Event->position().toPoint();
    Apply(RestoreGridMouseMove(FState, FRows, RowAt(pt.y()), pt.x(), pt.y()));
  } catch (...) {
  }
}

void TRestoreGridView::mouseReleaseEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    Apply(RestoreGridMouseUp(FState, FRows, RowAt(Event->position().toPoint().y())));
  } catch (...) {
  }
}

void TRestoreGridView::leaveEvent(QEvent*) {
  try {
    Apply(RestoreGridMouseLeave(FState));
  } catch (...) {
  }
}

void TRestoreGridView::keyPressEvent(QKeyEvent* Event) {
  try {
    const int key = Event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier && FCurrent >= 0 && FCurrent < static_cast<int>(FRows.size()) &&
        FRows[FCurrent].Button == rbsCheckNormal) {
      Event->accept();
      Apply(RestoreGridToggleKey(FRows, FCurrent));
      return;
    }
    if (key == Qt::Key_Down && FCurrent + 1 < static_cast<int>(FRows.size())) SetCurrentRow(FCurrent + 1);
    else if (key == Qt::Key_Up && FCurrent > 0) SetCurrentRow(FCurrent - 1);
    else QWidget::keyPressEvent(Event);
  } catch (...) {
  }
}
