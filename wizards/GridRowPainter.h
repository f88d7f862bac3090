#pragma once
// Drawing of one owner-drawn grid row, shared by the VM details grid and the datastore grid:
// the header background, the box (check box or radio button with normal, hot and pressed
// looks, or the "not available" picture), the picture and the text, on one line, optionally in
// TAB-separated columns. Texts are drawn as plain text. GUI thread only; never throws.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "wizards/model/VMInfoGrid.h"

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

// Paints Row into Cell of Widget; BoxSize is the width the box takes.
void PaintGridRow(QPainter& Painter, QWidget& Widget, const QRect& Cell, const TGridRowPaint& Row,
                  TCustomImageList* Images, QSize BoxSize);
