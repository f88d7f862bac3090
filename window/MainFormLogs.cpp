// The Logs tab: the stored run logs, sorted by a header click, viewed and deleted.
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "controls/ImageListResource.h"
#include "controls/UiPrompts.h"
#include "window/LogGrid.h"
#include "window/MainForm.h"
#include "window/MainFormUi.h"

namespace {

// Names a log in the delete questions, as its date and time, " : " and its description.
QString LogTitle(const TLogInfo& ALog) {
  return LogDateTimeText(ALog.DateTime) + QStringLiteral(" : ") + QString::fromStdString(ALog.Description);
}

}  // namespace

QString TMainForm::GetLogGridColumnTitle(int AColumn) { return LogGridColumnTitle(AColumn); }

// Resets the sort mark and shows the list as it stands, with the first row selected. It does not
// rescan; PageControlChange does that beforehand.
void TMainForm::RefreshLogGrid() {
  // The order a rescan leaves: newest first.
  FLogGridLastSortCol = 0;
  FLogGridSortDirection = -1;
  FLogGridModel->Refresh();
  FUi->DrawGridLogs->selectRow(0);
  // The header reads the sort column and direction only while painting, so it must be repainted
  // after they change.
  FUi->DrawGridLogs->horizontalHeader()->viewport()->update();
}

// The local object's destructor puts the cursor back and refreshes grid and header on every way
// out, also when a sort throws. A column outside 0 to 3 leaves the order alone.
void TMainForm::SortLogGrid(int AColumn, int ASortDirection) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TRestore {
    TMainForm& F;
    ~TRestore() {
      QApplication::restoreOverrideCursor();
      F.FLogGridModel->Refresh();
      F.FUi->DrawGridLogs->horizontalHeader()->viewport()->update();
    }
  } Restore{*this};
  switch (AColumn) {
    case 0: FLogInfoList.SortByRecNo(ASortDirection); break;
    case 1: FLogInfoList.SortByDateTime(ASortDirection); break;
    case 2: FLogInfoList.SortByDescription(ASortDirection); break;
    case 3: FLogInfoList.SortByLogResult(ASortDirection); break;
    default: break;
  }
}

// A second click on the same title turns the order round; another title starts ascending. After a
// rescan (column 0, -1), a click on column 0 gives 1, then one on column 2 gives (2, 1), and one
// more gives (2, -1).
void TMainForm::DrawGridLogsFixedCellClick(int AColumn) {
  if (AColumn < 0) return;
  if (AColumn == FLogGridLastSortCol) {
    FLogGridSortDirection = -FLogGridSortDirection;
  } else {
    FLogGridLastSortCol = AColumn;
    FLogGridSortDirection = 1;
  }
  SortLogGrid(FLogGridLastSortCol, FLogGridSortDirection);
}

void TMainForm::btViewLogClick() {
  // -1 stands for no current row; the null test below then ends the command.
  const int Index = FUi->DrawGridLogs->currentIndex().isValid() ? FUi->DrawGridLogs->currentIndex().row() : -1;
  const TLogInfo* Log = FLogInfoList.GetItem(Index);
  if (!Log || !Log->DataValid) return;
  auto Lines = std::make_shared<TTextLines>();
  if (!Log->LoadLogData(*Lines)) return;
  if (!FHooks.ViewLog) {
    NotInThisBuild(QStringLiteral("The run-log viewer"));
    return;
  }
  FHooks.ViewLog(*this, FPrompts, std::move(Lines), *FUi->ImageListMsg, *FUi->ImageListRes);
}

// Deletes the selected block of rows, or the current row when at most one is selected. Each way
// asks first and removes a list entry only once its file is deleted.
void TMainForm::btDeleteLogClick() {
  int Top = -1, Bottom = -1;
  for (const QModelIndex& Row : FUi->DrawGridLogs->selectionModel()->selectedRows()) {
    // -1 means no row seen yet. Rows 5, 3 and 4 end as Top 3 and Bottom 5.
    Top = Top < 0 ? Row.row() : std::min(Top, Row.row());
    Bottom = std::max(Bottom, Row.row());
  }
  if (Top < 0 || Bottom < 0 || Top == Bottom) {
    const int Index = FUi->DrawGridLogs->currentIndex().isValid() ? FUi->DrawGridLogs->currentIndex().row() : -1;
    TLogInfo* Log = FLogInfoList.GetItem(Index);
    if (!Log) return;
    if (!FPrompts.AskYesNo(QStringLiteral("Are You Sure To Remove Log File\n") + LogTitle(*Log))) return;
    if (!Log->DeleteLogFile()) return;
    FLogInfoList.DeleteAndFree(Index);
    RefreshLogGrid();
    return;
  }
  // With the newest log on top, the bottom row is the oldest, so the question reads from old to
  // new.
  const TLogInfo* First = FLogInfoList.GetItem(Bottom);
  const TLogInfo* Last = FLogInfoList.GetItem(Top);
  if (!First || !Last) return;
  const QString Range =
      QStringLiteral("From ") + LogTitle(*First) + QStringLiteral("\nTo ") + LogTitle(*Last);
  if (!FPrompts.AskYesNo(
          QStringLiteral("Are You Sure To Remove %1 Selected Log Files\n%2").arg(Bottom - Top + 1).arg(Range)))
    return;
  // Goes upwards from the bottom, so removing an entry does not shift the rows still to come. A
  // log whose file cannot be deleted stays in the list.
  for (int Row = Bottom; Row >= Top; --Row) {
    TLogInfo* Log = FLogInfoList.GetItem(Row);
    if (Log && Log->DeleteLogFile()) FLogInfoList.DeleteAndFree(Row);
  }
  RefreshLogGrid();
}
