#include "wizards/GridRowPainter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStringList>
#include <algorithm>
#include <QWidget>

#include "controls/ImageList.h"

void PaintGridRow(QPainter& Painter, QWidget& Widget, const QRect& Cell, const TGridRowPaint& Row,
                  TCustomImageList* Images, QSize BoxSize) {
  if (Row.Text.isEmpty()) return;
  Painter.save();
  if (Row.Header) {
    QStyleOptionHeader h;
    h.initFrom(&Widget);
    h.rect = Cell;
    Widget.style()->drawControl(QStyle::CE_HeaderSection, &h, &Painter, &Widget);
  }
  Painter.setFont(Row.Font);
  Painter.setPen(Row.Color.isValid() ? Row.Color : Widget.palette().color(QPalette::Text));
  int x = Cell.left() + Row.X;
  const int imageTop = Images ? Cell.top() + (Cell.height() - Images->Height()) / 2 : 0;
  switch (Row.Button) {
    case bbsCheckNormal:
    case bbsRadioNormal: {
      QStyleOptionButton b;
      b.initFrom(&Widget);
      b.rect = Row.BoxRect;
      b.state = QStyle::State_Enabled | (Row.Checked ? QStyle::State_On : QStyle::State_Off);
      if (Row.BoxLook >= 1) b.state |= QStyle::State_MouseOver;
      if (Row.BoxLook == 2) b.state |= QStyle::State_Sunken;
      Widget.style()->drawPrimitive(
          Row.Button == bbsRadioNormal ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &b,
          &Painter, &Widget);
      x += BoxSize.width() + 8;
      break;
    }
    case bbsDisabled:
      if (Images) Images->Draw(Painter, x, imageTop, Row.NotAvailableImage);
      x += BoxSize.width() + 8;
      break;
    case bbsOnlySpace:
      x += BoxSize.width() + 8;
      break;
    default:
      break;
  }
  if (Row.ImageIndex >= 0) {
    // A picture beyond the list keeps its space (the header lines up with its rows).
    if (Images && Row.ImageIndex < Images->Count()) Images->Draw(Painter, x, imageTop, Row.ImageIndex);
    x += (Images ? Images->Width() : 16) + 8;
  }
  const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
  if (!Row.Tabs) {
    // Names come from the host: plain text, one line.
    Painter.drawText(QRect(x, Cell.top(), std::max(0, Cell.right() + 1 - x), Cell.height()), flags, Row.Text);
  } else {
    const QStringList fields = Row.Text.split(QLatin1Char('\t'));
    for (int i = 0; i < fields.size(); ++i) {
      const bool known = i < static_cast<int>(Row.Tabs->size()) && i + 1 < fields.size();
      const int w = known ? (*Row.Tabs)[i] : std::max(0, Cell.right() + 1 - x);
      Painter.drawText(QRect(x, Cell.top(), w, Cell.height()), flags, fields[i]);
      x += w;
    }
  }
  Painter.restore();
}
