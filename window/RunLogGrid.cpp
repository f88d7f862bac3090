/*
 * Presents the run log as a list: the model reads its rows straight from the log and stores just
 * the number it has announced, and the delegate splits each row's text and paints the parts. The
 * log can change before the model hears of it, so reads are bounded by both the announced count
 * and the log's real size. Whoever changes the log calls RowsAppended or RowsCleared afterwards,
 * which brings FShown up to date and notifies the attached views.
 */
#include "window/RunLogGrid.h"

#include <QPainter>

#include "app/core/RunLogView.h"
#include "controls/ImageList.h"

TRunLogModel::TRunLogModel(const TRunLogView& ARows, QObject* Parent) : QAbstractListModel(Parent), FRows(ARows) {
  FShown = static_cast<int>(FRows.RuntimeLog().size());
}

int TRunLogModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  return FShown > 0 ? FShown : 1;
}

QVariant TRunLogModel::data(const QModelIndex& Index, int Role) const {
  const int Row = Index.row();
  // The placeholder row exists while FShown is 0, so its row 0 ends here with an empty value. The
  // size test covers a log that shrank before RowsCleared was called.
  if (Row < 0 || Row >= FShown || Row >= static_cast<int>(FRows.RuntimeLog().size())) return {};
  if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole) {
    const TRunLogRowParts Parts = SplitRunLogRow(FRows.RuntimeLog()[static_cast<std::size_t>(Row)]);
    if (Role == Qt::ToolTipRole) return QString::fromStdString(Parts.Message);
    return QString::fromStdString(FRows.RuntimeLog()[static_cast<std::size_t>(Row)]);
  }
  return {};
}

void TRunLogModel::RowsAppended(int AOldCount) {
  const int Count = static_cast<int>(FRows.RuntimeLog().size());
  if (Count <= FShown) return;
  // The announced count replaces the caller's, so a late or repeated call inserts just what is
  // still unannounced: with FShown 3 and 5 rows in the log, rows 3 to 4.
  AOldCount = FShown;
  if (AOldCount == 0) {
    // The empty placeholder row becomes the first real one.
    FShown = 1;
    emit dataChanged(index(0), index(0));
    // Growing from 0 to 3 rows reports row 0 as changed and then rows 1 to 2 as inserted, because
    // the views already count the placeholder.
    AOldCount = 1;
    if (Count == 1) return;
  }
  beginInsertRows({}, AOldCount, Count - 1);
  FShown = Count;
  endInsertRows();
}

void TRunLogModel::RowsCleared() {
  beginResetModel();
  FShown = static_cast<int>(FRows.RuntimeLog().size());
  endResetModel();
}

TRunLogDelegate::TRunLogDelegate(TCustomImageList* AImages, QObject* Parent)
    : QStyledItemDelegate(Parent), FImages(AImages) {}

void TRunLogDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem Opt(Option);
  initStyleOption(&Opt, Index);
  const QString Row = Index.data(Qt::DisplayRole).toString();
  // With its text removed the style paints the background and selection alone; the columns are
  // drawn below.
  Opt.text.clear();
  // Background and selection as the style draws them.
  const QWidget* Widget = Option.widget;
  QStyle* Style = Widget ? Widget->style() : nullptr;
  if (Style) Style->drawControl(QStyle::CE_ItemViewItem, &Opt, Painter, Widget);
  if (Row.isEmpty()) return;
  const TRunLogRowParts Parts = SplitRunLogRow(Row.toStdString());
  const QRect R = Option.rect;
  const int ImageWidth = FImages ? FImages->Width() : 16;
  if (FImages && Parts.ImageIndex >= 0 && Parts.ImageIndex < FImages->Count())
    FImages->Draw(*Painter, R.left() + ImageWidth / 4, (R.top() + R.bottom() + 1 - FImages->Height()) / 2,
                  Parts.ImageIndex);
  // With a 16 pixel picture, it starts 4 pixels in, the time at 24 and the message at 88.
  const int X0 = R.left() + ImageWidth * 3 / 2;
  Painter->save();
  Painter->setPen(Opt.palette.color(Opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  const int Flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  if (!Parts.Time.empty())
    Painter->drawText(QRect(X0, R.top(), kTimeWidth, R.height()), Flags, QString::fromStdString(Parts.Time));
  if (!Parts.Message.empty())
    Painter->drawText(QRect(X0 + kTimeWidth, R.top(), std::max(0, R.right() - X0 - kTimeWidth), R.height()), Flags,
                      QString::fromStdString(Parts.Message));
  Painter->restore();
}

int TRunLogDelegate::RowWidth(const QFontMetrics& AFont, const QString& ARow) const {
  const TRunLogRowParts Parts = SplitRunLogRow(ARow.toStdString());
  const int ImageWidth = FImages ? FImages->Width() : 16;
  // Must follow the offsets in paint; the 8 extra pixels keep the end of the message from being
  // cut.
  return ImageWidth * 3 / 2 + kTimeWidth + AFont.horizontalAdvance(QString::fromStdString(Parts.Message)) + 8;
}

QSize TRunLogDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QSize S = QStyledItemDelegate::sizeHint(Option, Index);
  S.setHeight(std::max(18, S.height()));
  return S;
}
