/*
 * Shows a TLogInfoList as a Qt table and paints a sort mark into the table's header. The model
 * keeps a reference and no copy, so the list must outlive it, and a change to the list reaches the
 * views only through Refresh. The header asks its two callbacks for the sort column and direction
 * at each paint, so a new sort shows with the next repaint.
 */
#include "window/LogGrid.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include "controls/ImageList.h"
#include "foundation/DateTime.h"
#include "foundation/RunLogInfo.h"

// A value that TryDecode refuses gives an empty text.
QString LogDateTimeText(const TDateTime& ADateTime) {
  TDateTimeParts P;
  if (!ADateTime.TryDecode(P)) return {};
  const QDateTime Dt(QDate(P.Year, P.Month, P.Day), QTime(P.Hour, P.Minute, P.Second));
  return QLocale().toString(Dt, QLocale::ShortFormat);
}

TLogsTabModel::TLogsTabModel(const TLogInfoList& ALogs, QObject* Parent) : QAbstractTableModel(Parent), FLogs(ALogs) {}

int TLogsTabModel::rowCount(const QModelIndex& Parent) const {
  // A valid parent is a cell, and the cells of a flat table have no children.
  if (Parent.isValid()) return 0;
  // With 0 logs this gives 1 row, with 5 logs 5. CellText leaves the extra row blank when GetItem
  // returns null.
  return std::max(1, FLogs.Count());
}

int TLogsTabModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : kColumns; }

QString TLogsTabModel::CellText(int ARow, int AColumn) const {
  const TLogInfo* Log = FLogs.GetItem(ARow);
  if (!Log) return {};
  switch (AColumn) {
    case 0: return QString::number(Log->RecNo) + QStringLiteral(". ");
    case 1: return LogDateTimeText(Log->DateTime);
    case 2: return QString::fromStdString(Log->Description);
    case 3: return QString::fromStdString(Log->LogResult);
    default: return {};
  }
}

QVariant TLogsTabModel::data(const QModelIndex& Index, int Role) const {
  if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole) return CellText(Index.row(), Index.column());
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (Index.column() == 0 ? Qt::AlignRight : Qt::AlignLeft));
  return {};
}

QString LogGridColumnTitle(int AColumn) {
  static const char* const Titles[TLogsTabModel::kColumns] = {"#", "Date Time", "Description", "Result"};
  return AColumn >= 0 && AColumn < TLogsTabModel::kColumns ? QString::fromLatin1(Titles[AColumn]) : QString();
}

QVariant TLogsTabModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // Row headers and the other roles get an invalid value, which leaves them to Qt's defaults.
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  return LogGridColumnTitle(Section);
}

// A reset makes attached views read everything again, and they lose their selection and current
// row.
void TLogsTabModel::Refresh() {
  beginResetModel();
  endResetModel();
}

TSortMarkHeader::TSortMarkHeader(TCustomImageList* AMarks, std::function<int()> ASortColumn,
                                 std::function<int()> ASortDirection, QWidget* Parent)
    : QHeaderView(Qt::Horizontal, Parent),
      FMarks(AMarks),
      FSortColumn(std::move(ASortColumn)),
      FSortDirection(std::move(ASortDirection)) {
  // QHeaderView emits sectionClicked only for clickable sections.
  setSectionsClickable(true);
  setHighlightSections(false);
}

void TSortMarkHeader::paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const {
  // The style may change the painter's state; restoring it lets the mark be drawn with the state
  // that came in.
  Painter->save();
  QHeaderView::paintSection(Painter, Rect, LogicalIndex);
  Painter->restore();
  // FMarks turns null when the image list is deleted, and then only the title is painted. A sort
  // column of -1 matches no section.
  if (!FMarks || LogicalIndex != FSortColumn()) return;
  const int Direction = FSortDirection();
  if (Direction == 0) return;
  const QString Text = model() ? model()->headerData(LogicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
  // After the title as the style placed it (its margin on the left).
  const int Margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  // With the section at 100, a margin of 4 and a title 60 wide, the mark starts at 176.
  const int X = Rect.left() + Margin + fontMetrics().horizontalAdvance(Text) + 12;
  // Centres the mark: 16 high in a section of 24, it starts 4 below the top.
  const int Y = Rect.top() + (Rect.height() - FMarks->Height()) / 2;
  // A positive direction takes image 0 and a negative one image 1, so the list needs both in that
  // order.
  FMarks->Draw(*Painter, X, Y, Direction > 0 ? 0 : 1);
}
