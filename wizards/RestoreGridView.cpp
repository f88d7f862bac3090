/*
 * Draws the restore wizard's VM rows: SetRows swaps in a list and announces it, and RowPaint then
 * describes one row at a time.
 */
#include "wizards/RestoreGridView.h"

TRestoreGridView::TRestoreGridView(QWidget* Parent) : TGridView(Parent, "dgVMInfo", false) {}

void TRestoreGridView::SetRows(TRestoreDisplayList Rows) {
  FGrid.Rows = std::move(Rows);
  RowsChanged();
}

bool TRestoreGridView::RowPaint(int Row, bool, TGridRowPaint& Paint) const {
  const TRestoreDisplayInfo& row = FGrid.Rows[Row];
  if (row.Text.empty()) return false;
  // Names come from stored files: drawn as plain text, one line.
  Paint = GridRowPaintOf(row, font());
  // Styles 5 and 6 replace the colour GridRowPaintOf set, so they come after it.
  if (row.Style == 5) Paint.Color = QColor(0x80, 0x80, 0x80);
  if (row.Style == 6) Paint.Color = QColor(0xFF, 0, 0);
  Paint.Checked = row.Checked;
  Paint.NotAvailableImage = rgiNotCheck2;
  return true;
}
