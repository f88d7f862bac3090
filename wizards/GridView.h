#pragma once
// The widget side every owner-drawn wizard grid shares: one column of rows RowHeight high,
// each drawn with PaintGridRow; the pointer and the keys handed to the grid's TGridBoxes and
// their effects applied (rows repainted, the hint replaced and the shown one cancelled, the
// owner told of a changed box); Up and Down move the current row. The image list is borrowed.
// GUI thread only; no exception leaves an event handler.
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
  QSize sizeHint() const override;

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
  // The width the rows need, so a scroll area can reach their ends; 0: any.
  virtual int ContentWidth() const { return 0; }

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

  TCustomImageList* FImages = nullptr;
  int FRowHeight = 22;
  QSize FBoxSize;
  bool FFocusOnBoxRowsOnly = false;  // the focus frame only on rows with a box

 private:
  int RowAt(int Y) const;
  void Apply(const TGridEffect& Effect);

  int FCurrent = -1;
  int FContentWidth = 0;
};
