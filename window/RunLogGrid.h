#pragma once
// The Action page's run-log grid: a one-column model over the rows of a TRunLogView (at least
// one row, empty when there are none) and the delegate that draws a row as its kind's picture,
// the time and the message. GUI thread only.
#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

class TCustomImageList;
class TRunLogView;

class TRunLogModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit TRunLogModel(const TRunLogView& ARows, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

  // The rows grew from AOldCount to the view's count.
  void RowsAppended(int AOldCount);
  // The rows were emptied.
  void RowsCleared();

 private:
  const TRunLogView& FRows;
  int FShown = 0;  // rows of the view the model has announced
};

class TRunLogDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kTimeWidth = 64;
  TRunLogDelegate(TCustomImageList* AImages, QObject* Parent = nullptr);
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // The width a row needs in AFont: picture, time and the whole message.
  int RowWidth(const QFontMetrics& AFont, const QString& ARow) const;

 private:
  QPointer<TCustomImageList> FImages;
};
