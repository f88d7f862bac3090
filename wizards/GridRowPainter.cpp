#include "wizards/GridRowPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStringList>
#include <algorithm>
#include <QWidget>

#include "controls/ImageList.h"

namespace {

constexpr int kTextFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;

// Where the text starts, past the indent, the box and the picture.
int TextLeft(int CellLeft, const TGridRowPaint& Row, TCustomImageList* Images, QSize BoxSize) {
  int x = CellLeft + Row.X;
  if (Row.Button == bbsCheckNormal || Row.Button == bbsRadioNormal || Row.Button == bbsDisabled ||
      Row.Button == bbsOnlySpace)
    x += BoxSize.width() + 8;
  if (Row.ImageIndex >= 0) x += (Images ? Images->Width() : 16) + 8;
  return x;
}

struct TTextPiece {
  QString Text;
  int Left, Width;
};

// The pieces of text as drawn from x = Left to Right: one, or one per column. Columns keep
// their recorded widths and the last (unrecorded) one takes what is left; when that leaves
// the last one less than a few characters, the recorded columns shrink by one factor so that
// every column keeps a part.
std::vector<TTextPiece> Pieces(const TGridRowPaint& Row, const QFontMetrics& Metrics, int Left, int Right) {
  const int room = std::max(0, Right - Left);
  if (!Row.Tabs) return {{Row.Text, Left, room}};
  const QStringList fields = Row.Text.split(QLatin1Char('\t'));
  std::vector<int> widths;
  int recorded = 0;
  for (int i = 0; i + 1 < fields.size(); ++i) {
    widths.push_back(i < static_cast<int>(Row.Tabs->size()) ? (*Row.Tabs)[i] : Metrics.horizontalAdvance(fields[i]) + 16);
    recorded += widths.back();
  }
  const int lastNeeds = Metrics.horizontalAdvance(fields.back()) + 16;
  const int lastKeeps = std::min(lastNeeds, Metrics.horizontalAdvance(QStringLiteral("Mmmm")) + 16);
  if (recorded > 0 && recorded + lastKeeps > room)
    for (int& w : widths) w = static_cast<int>(static_cast<long long>(w) * std::max(0, room - lastKeeps) / recorded);
  std::vector<TTextPiece> pieces;
  int x = Left;
  for (int i = 0; i < fields.size(); ++i) {
    const int w = i + 1 < fields.size() ? widths[i] : std::max(0, Right - x);
    pieces.push_back({fields[i], x, w});
    x += w;
  }
  return pieces;
}

// The room a piece's text has: a column keeps its 16 pixels of spacing while it can.
int TextRoom(const TTextPiece& P, bool Column) {
  return Column ? std::max(0, P.Width - std::min(16, P.Width / 4)) : P.Width;
}

}  // namespace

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
  const int x = Cell.left() + Row.X;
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
      break;
    }
    case bbsDisabled:
      if (Images) Images->Draw(Painter, x, imageTop, Row.NotAvailableImage);
      break;
    default:
      break;
  }
  if (Row.ImageIndex >= 0) {
    // A picture beyond the list keeps its space (the header lines up with its rows).
    const bool boxed = Row.Button != bbsNone;
    if (Images && Row.ImageIndex < Images->Count())
      Images->Draw(Painter, x + (boxed ? BoxSize.width() + 8 : 0), imageTop, Row.ImageIndex);
  }
  // Names come from the host and from stored files: plain text, one line.
  const QFontMetrics metrics(Row.Font);
  const int left = TextLeft(Cell.left(), Row, Images, BoxSize);
  for (const TTextPiece& p : Pieces(Row, metrics, left, Cell.right() + 1)) {
    // Measured as the columns were (whole pixels): a text that fits them is never elided.
    const int room = TextRoom(p, Row.Tabs != nullptr);
    const bool fits = metrics.horizontalAdvance(p.Text) <= room;
    Painter.drawText(QRect(p.Left, Cell.top(), p.Width, Cell.height()), kTextFlags,
                     fits ? p.Text : metrics.elidedText(p.Text, Qt::ElideRight, room));
  }
  Painter.restore();
}

int GridRowWidth(const TGridRowPaint& Row, TCustomImageList* Images, QSize BoxSize) {
  const QFontMetrics metrics(Row.Font);
  const int left = TextLeft(0, Row, Images, BoxSize);
  if (!Row.Tabs) return left + metrics.horizontalAdvance(Row.Text) + 8;
  int width = left;
  const QStringList fields = Row.Text.split(QLatin1Char('\t'));
  for (int i = 0; i < fields.size(); ++i)
    width += i + 1 < fields.size() && i < static_cast<int>(Row.Tabs->size()) ? (*Row.Tabs)[i]
                                                                              : metrics.horizontalAdvance(fields[i]) + 16;
  return width;
}

bool GridRowElided(const QRect& Cell, const TGridRowPaint& Row, TCustomImageList* Images, QSize BoxSize) {
  if (Row.Text.isEmpty()) return false;
  const QFontMetrics metrics(Row.Font);
  const int left = TextLeft(Cell.left(), Row, Images, BoxSize);
  for (const TTextPiece& p : Pieces(Row, metrics, left, Cell.right() + 1))
    if (metrics.horizontalAdvance(p.Text) > TextRoom(p, Row.Tabs != nullptr)) return true;
  return false;
}

QString GridRowWholeText(const TGridRowPaint& Row) {
  if (!Row.Tabs) return Row.Text;
  return Row.Text.split(QLatin1Char('\t')).join(QStringLiteral(" | "));
}
