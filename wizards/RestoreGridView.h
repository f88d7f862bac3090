#pragma once
// dgVMInfo of the restore wizard: the owner-drawn rows of wizards/model/RestoreGrid.h (chain
// staircase, disk check boxes with hot and pressed looks, crossed-out boxes, grey and red
// rows), fed with the pointer and keys. GUI thread only; no exception leaves an event handler.

#include "wizards/GridView.h"
#include "wizards/model/RestoreGrid.h"

class TRestoreGridView : public TGridView {
  Q_OBJECT
 public:
  explicit TRestoreGridView(QWidget* Parent = nullptr);
  // New rows; resets the pressed, hot and hint cells.
  void SetRows(TRestoreDisplayList Rows);
  const TRestoreDisplayList& Rows() const { return FGrid.Rows; }


 protected:
  TGridBoxes& Boxes() override { return FGrid; }
  const TGridBoxes& Boxes() const override { return FGrid; }
  bool RowPaint(int Row, bool Current, TGridRowPaint& Paint) const override;

 private:
  TGridRows<TRestoreDisplayInfo> FGrid;
};
