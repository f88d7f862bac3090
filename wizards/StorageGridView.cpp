/*
 * Feeds the inherited grid view with the storage model's rows, fonts and colours. Fill and Clear
 * change FGrid first and then call RowsChanged, so the inherited state follows the new rows.
 * RowPaint describes one row at a time for painting, with its font from RowFont and its columns
 * from TabsOf.
 */
#include "wizards/StorageGridView.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

#include "controls/ImageList.h"

TStorageGridView::TStorageGridView(QWidget* Parent) : TGridView(Parent, "dgRPInfo", true) {
  FFocusOnBoxRowsOnly = true;
  FTitleFont = font();
  FTitleColor = palette().color(QPalette::Text);
  // The model measures text through this callback; font() is read at each call, so a changed
  // widget font counts at the next measurement.
  FGrid.TextWidth = [this](const std::string& Text, bool Bold) {
    QFont f = font();
    f.setBold(Bold);
    return QFontMetrics(f).horizontalAdvance(QString::fromStdString(Text));
  };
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
  RowsChanged();
  // Told last, so a handler that reads the selection finds the new rows in place.
  if (OnToggled) OnToggled();
}

void TStorageGridView::Clear() {
  FGrid.Clear();
  RowsChanged();
}

// The pointer leads into FGrid.TabInfo and must not be kept across a Fill or Clear.
const TStorageTabInfo* TStorageGridView::TabsOf(const TStorageRow& Row) const {
  return Row.TabInfoIndex >= 0 && Row.TabInfoIndex < static_cast<int>(FGrid.TabInfo.size())
             ? &FGrid.TabInfo[Row.TabInfoIndex]
             : nullptr;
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

int TStorageGridView::FindRow(const std::string& Text) const {
  // An empty Text matches the first row, if there is one.
  for (std::size_t r = 0; r < FGrid.Rows.size(); ++r)
    if (FGrid.Rows[r].Text.compare(0, Text.size(), Text) == 0) return static_cast<int>(r);
  return -1;
}

bool TStorageGridView::RowPaint(int Row, bool Current, TGridRowPaint& Paint) const {
  const TStorageRow& row = FGrid.Rows[Row];
  if (row.Text.empty()) return false;
  // This assigns the whole of Paint, so the style's own settings have to come after it.
  Paint = GridRowPaintOf(row, font());
  Paint.Font = RowFont(row.Style);
  if (row.Style == 3 && !Current) Paint.Color = FTitleColor;
  if (row.Style == 4 || row.Style == 5) Paint.Color = QColor(128, 128, 128);
  Paint.Checked = row.Checked;
  Paint.Tabs = TabsOf(row);
  return true;
}
