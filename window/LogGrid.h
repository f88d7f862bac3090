#pragma once
// The Logs tab's grid: a four-column model over the stored run logs (number, date and time,
// description, result; at least one row, empty when there are none) and a header that draws
// the sort mark of the column last sorted. GUI thread only.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <functional>

class TCustomImageList;
class TLogInfoList;

class TLogsTabModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 4;
  explicit TLogsTabModel(const TLogInfoList& ALogs, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // The list changed (rescanned, sorted, an entry removed).
  void Refresh();
  // The text of a cell of data row ARow (0-based log index).
  QString CellText(int ARow, int AColumn) const;

 private:
  const TLogInfoList& FLogs;
};

class TSortMarkHeader : public QHeaderView {
  Q_OBJECT
 public:
  // ASortColumn and ASortDirection tell the column last sorted (-1 none) and its direction.
  TSortMarkHeader(TCustomImageList* AMarks, std::function<int()> ASortColumn, std::function<int()> ASortDirection,
                  QWidget* Parent = nullptr);

 protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override;

 private:
  QPointer<TCustomImageList> FMarks;
  std::function<int()> FSortColumn;
  std::function<int()> FSortDirection;
};

// "#", "Date Time", "Description", "Result"; empty for another column.
QString LogGridColumnTitle(int AColumn);
// A stored log's date and time as the user's locale writes them.
QString LogDateTimeText(const class TDateTime& ADateTime);
