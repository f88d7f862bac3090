#pragma once
// Drawing of one owner-drawn grid row, shared by the backup, VM details and datastore grids:
// the header background, the box (check box or radio button with normal, hot and pressed
// looks, or the "not available" picture), the picture and the text, on one line, optionally in
// TAB-separated columns. Texts are drawn as plain text; a text wider than its room ends in
// "…" (the grid then shows it whole in its tooltip), and columns wider together than the row
// shrink alike, so each keeps a part. GUI thread only; never throws.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "wizards/model/GridInteraction.h"
#include "wizards/model/VMSelection.h"

class QPainter;
class QWidget;
class TCustomImageList;

struct TGridRowPaint {
  QString Text;
  QFont Font;           // the row's font (weight, slant, underline already set)
  QColor Color;         // invalid: the palette's text colour
  bool Header = false;  // paint the cell as a header item first
  int X = 8;            // where the box (or picture, or text) starts
  TButtonBoxStyle Button = bbsNone;
  QRect BoxRect;        // where the box goes (bbsCheckNormal, bbsRadioNormal, bbsDisabled)
  bool Checked = false;
  int BoxLook = 0;      // 0 normal, 1 hot, 2 pressed
  int ImageIndex = -1;
  int NotAvailableImage = wiNotCheck2;
  const std::vector<int>* Tabs = nullptr;  // column widths; null: one text
};

// The look every grid row type gives alike: its text, box and picture where its indent puts
// them, in Font, bold for styles 1 and 2, style 2 on a header background.
template <class TRow>
TGridRowPaint GridRowPaintOf(const TRow& Row, const QFont& Font) {
  TGridRowPaint p;
  p.Text = QString::fromStdString(Row.Text);
  p.Font = Font;
  p.Font.setBold(Row.Style == 1 || Row.Style == 2);
  p.Header = Row.Style == 2;
  p.X = GridRowOffsetX(Row) + 8;
  p.Button = Row.Button;
  p.ImageIndex = Row.ImageIndex;
  return p;
}

// Paints Row into Cell of Widget; BoxSize is the width the box takes.
void PaintGridRow(QPainter& Painter, QWidget& Widget, const QRect& Cell, const TGridRowPaint& Row,
                  TCustomImageList* Images, QSize BoxSize);
// The width Row needs to be drawn whole: indent, box, picture and text (or columns).
int GridRowWidth(const TGridRowPaint& Row, TCustomImageList* Images, QSize BoxSize);
// Whether PaintGridRow draws some of Row's text elided in Cell.
bool GridRowElided(const QRect& Cell, const TGridRowPaint& Row, TCustomImageList* Images, QSize BoxSize);
// Row's whole text for its tooltip, the columns separated by " | ".
QString GridRowWholeText(const TGridRowPaint& Row);
