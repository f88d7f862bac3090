#pragma once
// dgVMInfo of the restore wizard: the owner-drawn rows of wizards/model/RestoreGrid.h (chain
// staircase, disk check boxes with hot and pressed looks, crossed-out boxes, grey and red
// rows), fed with the pointer and keys. GUI thread only; no exception leaves an event handler.
#include <QWidget>
#include <functional>

#include "wizards/model/RestoreGrid.h"

class TCustomImageList;

class TRestoreGridView : public QWidget {
  Q_OBJECT
 public:
  explicit TRestoreGridView(QWidget* Parent = nullptr);
  void SetImages(TCustomImageList* Images) { FImages = Images; }
  // New rows; resets the pressed, hot and hint cells.
  void SetRows(TRestoreDisplayList Rows);
  const TRestoreDisplayList& Rows() const { return FRows; }
  int RowHeight() const { return FRowHeight; }
  int CurrentRow() const { return FCurrent; }
  void SetCurrentRow(int Row);
  // Where a row's box is drawn (a test clicks its centre).
  QRect BoxRect(int Row) const;
  QSize BoxSize() const { return FBoxSize; }
  QSize sizeHint() const override;

  // A box toggled: Next follows.
  std::function<void()> OnToggled;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  int RowAt(int Y) const;
  void Apply(const TRestoreGridEffect& Effect);
  void LayOutBoxes();

  TCustomImageList* FImages = nullptr;
  TRestoreDisplayList FRows;
  TRestoreGridState FState;
  int FRowHeight = 22;
  int FCurrent = -1;
  QSize FBoxSize;
};
