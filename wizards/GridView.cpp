/*
 * Turns Qt's paint, mouse and key events into calls on the TGridBoxes a subclass supplies, and
 * carries out the TGridEffect that comes back. Rows share one height, so a row's cell and the row
 * under the pointer follow from a multiplication and a division. A subclass has to call
 * RowsChanged after replacing its rows: it drops the old pointer state, picks a current row and
 * calls LayOut, whose box places and content width painting, hit tests and size hints then rely
 * on.
 */
#include "wizards/GridView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

// Boxes() is pure virtual and cannot be called while this constructor runs, so nothing is laid out
// here; a later RowsChanged, LayOut or SetImages has to do it.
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
  // A box 13 high and a font 15 high give max(16 + 5, 17) = 21; a font 24 high gives 26.
  FRowHeight = std::max(std::max(h, 16) + 5, fontMetrics().height() + 2);
}

void TGridView::SetImages(TCustomImageList* Images) {
  FImages = Images;
  LayOut();
  update();
}

void TGridView::SetCurrentRow(int Row) {
  FCurrent = Row;
  // Keys may move the current row out of sight: the scroll area showing the grid follows.
  for (QWidget* w = parentWidget(); w && Row >= 0; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() == this) {
      // Row 3 at height 22 asks for y = 77 with a margin of 12, so 65 to 89 becomes visible and
      // covers the whole row, 66 to 87.
      area->ensureVisible(0, Row * FRowHeight + FRowHeight / 2, 0, FRowHeight / 2 + 1);
      break;
    }
  update();
}

QSize TGridView::sizeHint() const {
  return QSize(std::max(320, FContentWidth), std::max(Boxes().RowCount(), 1) * FRowHeight);
}

QSize TGridView::minimumSizeHint() const {
  // Narrower than its rows: they end in "…" rather than widen the window.
  return QSize(64, std::max(Boxes().RowCount(), 1) * FRowHeight);
}

int TGridView::MeasureContentWidth() const {
  int widest = 0;
  for (int r = 0; r < Boxes().RowCount(); ++r) {
    TGridRowPaint paint;
    if (RowPaint(r, false, paint)) widest = std::max(widest, GridRowWidth(paint, FImages, FBoxSize));
  }
  return widest;
}

// The range check comes first, so RowPaint is asked about existing rows only. The answer changes
// with width(), since CellOf spans the widget.
bool TGridView::RowElided(int Row) const {
  TGridRowPaint paint;
  return Row >= 0 && Row < Boxes().RowCount() && RowPaint(Row, false, paint) &&
         GridRowElided(CellOf(Row), paint, FImages, FBoxSize);
}

QString TGridView::RowToolTip(int Row) const {
  const std::string hint = Boxes().HintOf(Row);
  TGridRowPaint paint;
  if (!RowElided(Row) || !RowPaint(Row, false, paint)) return QString::fromStdString(hint);
  const QString whole = GridRowWholeText(paint);
  return hint.empty() ? whole : whole + QLatin1Char('\n') + QString::fromStdString(hint);
}

QRect TGridView::BoxRect(int Row) const {
  const TGridRect b = Boxes().BoxRectOf(Row);
  if (b.Empty()) return {};
  // TGridRect's right and bottom lie just past the box, while QRect's corner points are inside it:
  // Left 8 and Right 21 cover 8 to 20, 13 pixels.
  return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

void TGridView::RowsChanged() {
  Boxes().Interaction.Reset();
  FCurrent = Boxes().RowCount() == 0 ? -1 : 0;
  if (hasFocus() && FirstBoxRow() >= 0) FCurrent = FirstBoxRow();
  setToolTip({});
  LayOut();
  update();
}

void TGridView::LayOut() {
  Boxes().LayOutBoxes(FRowHeight, FBoxSize.width(), FBoxSize.height());
  FContentWidth = MeasureContentWidth();
  setMinimumHeight(std::max(Boxes().RowCount(), 1) * FRowHeight);
  updateGeometry();
}

int TGridView::RowAt(int Y) const {
  const int r = Y / FRowHeight;
  // Division rounds toward zero, so Y = -5 would give row 0 without the sign test.
  return Y >= 0 && r < Boxes().RowCount() ? r : -1;
}

bool TGridView::MayBeCurrent(int Row) const {
  return Row >= 0 && Row < Boxes().RowCount() && (!FFocusOnBoxRowsOnly || Boxes().IsBoxRow(Row));
}

int TGridView::FirstBoxRow() const {
  for (int r = 0; r < Boxes().RowCount(); ++r)
    if (Boxes().IsBoxRow(r)) return r;
  return -1;
}

int TGridView::NextCurrent(int From, int Step) const {
  for (int r = From + Step; r >= 0 && r < Boxes().RowCount(); r += Step)
    if (MayBeCurrent(r)) return r;
  return -1;
}

void TGridView::Apply(const TGridEffect& Effect) {
  for (int r : Effect.Repaint) update(CellOf(r));
  if (Effect.HintChanged) {
    setToolTip(QString::fromStdString(Effect.Hint));
    QToolTip::hideText();
  }
  if (Effect.Toggled) {
    update();
    // Last, after the repaints are queued: nothing here reads Effect or the rows once the owner
    // has run.
    if (OnToggled) OnToggled();
  }
}

void TGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const TGridBoxes& boxes = Boxes();
  for (int i = 0; i < boxes.RowCount(); ++i) {
    const QRect cell = CellOf(i);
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
      // The current row is where Space acts: marked whether the focus came by key or click.
      fr.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
      fr.backgroundColor = palette().base().color();
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
  }
}

void TGridView::mousePressEvent(QMouseEvent* Event) {
  try {
    if (Event->button() != Qt::LeftButton) return;
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    if (MayBeCurrent(row)) FCurrent = row;
    Apply(Boxes().MouseDown(row, pt.x(), pt.y()));
    // The focus frame moves from the old current row to the new one, while Apply repaints just the
    // rows the effect lists.
    update();
  } catch (...) {
  }
}

void TGridView::mouseMoveEvent(QMouseEvent* Event) {
  try {
    const QPoint pt = Event->position().toPoint();
    const int row = RowAt(pt.y());
    TGridEffect effect = Boxes().MouseMove(row, pt.x(), pt.y());
    // The effect's hint says nothing of a text cut off at the grid's width, so it is replaced by
    // the full tooltip text.
    if (effect.HintChanged) effect.Hint = RowToolTip(row).toStdString();
    Apply(effect);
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
    // On a row without a box these keys fall through to QWidget, which ignores them, so a parent
    // can still act on Enter.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier && Boxes().IsBoxRow(FCurrent)) {
      Event->accept();
      Apply(Boxes().ToggleKey(FCurrent));
      return;
    }
    const int step = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
    if (step != 0) {
      // With no current row both arrows try row 0 first: Down starts at -1 and adds 1, Up starts
      // at 1 and subtracts 1.
      if (const int next = NextCurrent(FCurrent < 0 ? -step : FCurrent, step); next >= 0) SetCurrentRow(next);
      Event->accept();
      return;
    }
    QWidget::keyPressEvent(Event);
  } catch (...) {
  }
}

void TGridView::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  try {
    // Where Space acts: a box, as soon as the grid has the keyboard.
    if (!Boxes().IsBoxRow(FCurrent) && FirstBoxRow() >= 0) SetCurrentRow(FirstBoxRow());
    // The frame depends on hasFocus(), so a repaint is due even when the current row stays.
    update();
  } catch (...) {
  }
}

void TGridView::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}
