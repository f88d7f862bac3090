/*
 * Fills the grid with a VM's detail rows and describes each for painting.
 */
#include "wizards/VMInfoGridView.h"

TVMInfoGridView::TVMInfoGridView(QWidget* Parent) : TGridView(Parent, "dgVMInfo", false) {}

void TVMInfoGridView::Fill(TDisplayVMObj* VM) {
  FGrid.Rows = FillVMInfoGrid(VM);
  RowsChanged();
}

bool TVMInfoGridView::RowPaint(int Row, bool, TGridRowPaint& Paint) const {
  const TDisplayInfo& row = FGrid.Rows[Row];
  if (row.Text.empty()) return false;
  Paint = GridRowPaintOf(row, font());
  if (row.Style == 3) Paint.Color = Qt::red;
  // Asked of the VM at each paint, so the box shows its present state; rows without a VM are
  // unchecked.
  Paint.Checked = row.VM && row.VM->GetChecked(row.ObjType, row.ObjIndex);
  return true;
}
