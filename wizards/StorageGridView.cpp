#include "wizards/StorageGridView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

#include "controls/ImageList.h"
#include "wizards/GridRowPainter.h"

TStorageGridView::TStorageGridView(QWidget* Parent) : QWidget(Parent) {
  setObjectName("dgRPInfo");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  const int w = std::max(12, style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this));
  const int h = std::max(12, style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this));
  FBoxSize = QSize(w, h);
  FRowHeight = std::max(std::max(h, 16) + 5, fontMetrics().height() + 2);
  FTitleFont = font();
  FTitleColor = palette().color(QPalette::Text);
  FGrid.TextWidth = [this](const std::string& Text, bool Bold) {
    QFont f = font();
    f.setBold(Bold);
    return QFontMetrics(f).horizontalAdvance(QString::fromStdString(Text));
  };
}

void TStorageGridView::SetImages(TCustomImageList* Images) {
  FImages = Images;
  LayOut();
  update();
}

void TStorageGridView::SetBoxSize(QSize Size) {
  if (Size.isValid()) FBoxSize = Size;
  LayOut();
  update();
}

void TStorageGridView::SetRowHeight(int Height) {
  if (Height > 0) FRowHeight = Height;
  LayOut();
  update();
}

void TStorageGridView::SetTitleLook(const QFont& Font, const QColor& Color) {
  FTitleFont = Font;
  FTitleColor = Color;
  update();
}

void TStorageGridView::Fill(TObjContentInfo* P, const std::string& WantedName, bool Preselect, const void* Node) {
  FGrid.Fill(P, WantedName, Preselect, Node);
  FCurrent = FGrid.Rows.empty() ? -1 : 0;
  setToolTip({});
  LayOut();
  update();
  if (OnBoxChanged) OnBoxChanged();
}

void TStorageGridView::Clear() {
  FGrid.Clear();
  FCurrent = -1;
  setToolTip({});
  LayOut();
  update();
}

void TStorageGridView::SetCurrentRow(int Row) {
  FCurrent = Row;
  update();
}

QSize TStorageGridView::sizeHint() const {
  return QSize(std::max(320, FContentWidth), static_cast<int>(std::max<std::size_t>(FGrid.Rows.size(), 1)) * FRowHeight);
}

void TStorageGridView::LayOut() {
  int widest = 0;
  const int imageWidth = FImages ? FImages->Width() : 16;
  for (std::size_t r = 0; r < FGrid.Rows.size(); ++r) {
    TStorageRow& row = FGrid.Rows[r];
    const int x = row.OffsetX + 8;
    const int top = static_cast<int>(r) * FRowHeight + (FRowHeight - FBoxSize.height()) / 2;
    row.ButtonRect = row.Button == bbsCheckNormal || row.Button == bbsRadioNormal
                         ? TGridRect{x, top, x + FBoxSize.width(), top + FBoxSize.height()}
                         : TGridRect{};
    // The width the row's text needs, so the scroll area can scroll to its end.
    int w = x;
    if (row.Button != bbsNone) w += FBoxSize.width() + 8;
    if (row.ImageIndex >= 0) w += imageWidth + 8;
    QFont f = RowFont(row.Style);
    const QFontMetrics fm(f);
    const QStringList fields = QString::fromStdString(row.Text).split(QLatin1Char('\t'));
    const TStorageTabInfo* tabs =
        row.TabInfoIndex >= 0 && row.TabInfoIndex < static_cast<int>(FGrid.TabInfo.size()) ? &FGrid.TabInfo[row.TabInfoIndex]
                                                                                              : nullptr;
    for (int i = 0; i < fields.size(); ++i)
      w += tabs && i < static_cast<int>(tabs->size()) && i + 1 < fields.size() ? (*tabs)[i]
                                                                                : fm.horizontalAdvance(fields[i]) + 16;
    widest = std::max(widest, w);
  }
  FContentWidth = widest;
  setMinimumSize(widest, static_cast<int>(std::max<std::size_t>(FGrid.Rows.size(), 1)) * FRowHeight);
  updateGeometry();
}

QFont TStorageGridView::RowFont(int Style) const {
  QFont f = font();
  switch (Style) {
    case 1:
    case 2:
    case 4:
      f.setBold(true);
      break;
    case 3:
      f.setBold(FTitleFont.bold());
      f.setItalic(FTitleFont.italic());
      f.setUnderline(FTitleFont.underline());
      f.setStrikeOut(FTitleFont.strikeOut());
      break;
    default:
      break;
  }
  return f;
}

QRect TStorageGridView::BoxRect(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FGrid.Rows.size())) return {};
  const TGridRect& b = FGrid.Rows[Row].ButtonRect;
  if (b.Empty()) return {};
  return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

int TStorageGridView::FindRow(const std::string& Text) const {
  for (std::size_t r = 0; r < FGrid.Rows.size(); ++r)
    if (FGrid.Rows[r].Text.compare(0, Text.size(), Text) == 0) return static_cast<int>(r);
  return -1;
}

int TStorageGridView::RowAt(int Y) const {
  const int r = Y / FRowHeight;
  return Y >= 0 && r < static_cast<int>(FGrid.Rows.size()) ? r : -1;
}

void TStorageGridView::Apply(const TGridEffect& Effect) {
  for (int r : Effect.Repaint) update(0, r * FRowHeight, width(), FRowHeight);
  if (Effect.HintChanged) {
    setToolTip(QString::fromStdString(Effect.Hint));
    if (Effect.Hint.empty()) QToolTip::hideText();
  }
  if (Effect.Toggled && OnBoxChanged) OnBoxChanged();
}

void TStorageGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const QColor grey(128, 128, 128);
  for (std::size_t i = 0; i < FGrid.Rows.size(); ++i) {
    const TStorageRow& row = FGrid.Rows[i];
    const QRect cell(0, static_cast<int>(i) * FRowHeight, width(), FRowHeight);
    if (row.Text.empty()) continue;
    const bool current = static_cast<int>(i) == FCurrent && hasFocus();
    TGridRowPaint paint;
    paint.Text = QString::fromStdString(row.Text);
    paint.Font = RowFont(row.Style);
    if (row.Style == 3 && !current) paint.Color = FTitleColor;
    if (row.Style == 4 || row.Style == 5) paint.Color = grey;
    paint.Header = row.Style == 2;
    paint.X = row.OffsetX + 8;
    paint.Button = row.Button;
    paint.BoxRect = BoxRect(static_cast<int>(i));
    if (row.Button == bbsDisabled) {
      const int top = cell.top() + (FRowHeight - FBoxSize.height()) / 2;
      paint.BoxRect = QRect(paint.X, top, FBoxSize.width(), FBoxSize.height());
    }
    paint.Checked = row.Checked;
    paint.BoxLook = FGrid.BoxLook(static_cast<int>(i));
    paint.ImageIndex = row.ImageIndex;
    if (row.TabInfoIndex >= 0 && row.TabInfoIndex < static_cast<int>(FGrid.TabInfo.size()))
      paint.Tabs = &FGrid.TabInfo[row.TabInfoIndex];
    PaintGridRow(p, *this, cell, paint, FImages, FBoxSize);
    if (current && (row.Button == bbsRadioNormal || row.Button == bbsCheckNormal || row.Button == bbsDisabled)) {
      QStyleOptionFocusRect fr;
      fr.initFrom(this);
      fr.rect = cell.adjusted(1, 1, -1, -1);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
  }
}

void TStorageGridView::mousePressEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    if (row >= 0) FCurrent = row;
    Apply(FGrid.MouseDown(row, pt.x(), pt.y()));
    update();
  } catch (...) {
  }
}

void TStorageGridView::mouseMoveEvent(QMouseEvent* Event) {
  try {
    const QPoint pt = Event->position().toPoint();
    Apply(FGrid.MouseMove(RowAt(pt.y()), pt.x(), pt.y()));
  } catch (...) {
  }
}

void TStorageGridView::mouseReleaseEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    Apply(FGrid.MouseUp(RowAt(Event->position().toPoint().y())));
  } catch (...) {
  }
}

void TStorageGridView::leaveEvent(QEvent*) {
  try {
    Apply(FGrid.MouseLeave());
  } catch (...) {
  }
}

void TStorageGridView::keyPressEvent(QKeyEvent* Event) {
  try {
    const int key = Event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier && FGrid.IsBoxRow(FCurrent)) {
      Event->accept();
      Apply(FGrid.ToggleKey(FCurrent));
      return;
    }
    if (key == Qt::Key_Down && FCurrent + 1 < static_cast<int>(FGrid.Rows.size())) SetCurrentRow(FCurrent + 1);
    else if (key == Qt::Key_Up && FCurrent > 0) SetCurrentRow(FCurrent - 1);
    else QWidget::keyPressEvent(Event);
  } catch (...) {
  }
}
