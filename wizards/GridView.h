#pragma once
// The widget side every owner-drawn wizard grid shares: one column of rows RowHeight high,
// each drawn with PaintGridRow; the pointer and the keys handed to the grid's TGridBoxes and
// their effects applied (rows repainted, the hint replaced and the shown one cancelled, the
// owner told of a changed box); Up and Down move the current row, Space and Enter change its
// box. The grid is as wide as its place: a row too long for it ends in "…" and its tooltip
// shows the whole text (before the row's hint). The focused grid marks its current row, and
// taking the focus makes the first box row current when the current one has no box. The
// image list is borrowed. GUI thread only; no exception leaves an event handler.
#include <QWidget>
#include <functional>

#include "wizards/GridRowPainter.h"
#include "wizards/model/GridInteraction.h"

class TCustomImageList;

class TGridView : public QWidget {
 public:
  void SetImages(TCustomImageList* Images);
  int RowHeight() const { return FRowHeight; }
  QSize BoxSize() const { return FBoxSize; }
  int CurrentRow() const { return FCurrent; }
  void SetCurrentRow(int Row);
  // The box of a row as last laid out (tests click its centre); empty for none.
  QRect BoxRect(int Row) const;
  // The width that shows every row whole, as measured when the rows were last laid out.
  int ContentWidth() const { return FContentWidth; }
  // Whether the row is drawn elided at the grid's width; the tooltip it shows.
  bool RowElided(int Row) const;
  QString RowToolTip(int Row) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Told after a box changed (the owner refreshes what depends on the boxes).
  std::function<void()> OnToggled;

 protected:
  // RadioBoxes: boxes take a radio button's size, else a check box's.
  TGridView(QWidget* Parent, const QString& Name, bool RadioBoxes);

  virtual TGridBoxes& Boxes() = 0;
  virtual const TGridBoxes& Boxes() const = 0;
  // The look of a row (its box's rectangle and look are filled in after); false: nothing drawn.
  // Current: the row has the focus.
  virtual bool RowPaint(int Row, bool Current, TGridRowPaint& Paint) const = 0;

  // After new rows: the first row current, no pressed, hot or hint row, the boxes laid out.
  void RowsChanged();
  // Boxes placed after the row height and box size, the size the rows need taken.
  void LayOut();

  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

  TCustomImageList* FImages = nullptr;
  int FRowHeight = 22;
  QSize FBoxSize;
  int FContentWidth = 0;
  bool FFocusOnBoxRowsOnly = false;  // the focus frame only on rows with a box

 private:
  int MeasureContentWidth() const;
  int RowAt(int Y) const;
  void Apply(const TGridEffect& Effect);
  QRect CellOf(int Row) const { return QRect(0, Row * FRowHeight, width(), FRowHeight); }
  // The row Step rows on from From that may be current (-1 none).
  int NextCurrent(int From, int Step) const;
  int FirstBoxRow() const;
  bool MayBeCurrent(int Row) const;

  int FCurrent = -1;
};
