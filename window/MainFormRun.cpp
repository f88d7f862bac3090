// The worker bridge on the window's side: run-log rows and their drain, the progress display,
// Stop and Close.
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "controls/BusyProgressBar.h"
#include "window/MainForm.h"
#include "window/MainFormUi.h"
#include "window/RunLogGrid.h"

namespace {

void SetBarState(QProgressBar& ABar, TProgressBarState AState) {
  // A bar in error shows red; the style's own colour otherwise.
  if (AState == pbsError) {
    QPalette P = ABar.palette();
    P.setColor(QPalette::Highlight, QColor(220, 40, 40));
    ABar.setPalette(P);
    ABar.setProperty("ErrorState", true);
  } else {
    // A default palette drops the red override, so the bar takes its inherited colours again;
    // every state but pbsError ends here.
    ABar.setPalette(QPalette());
    ABar.setProperty("ErrorState", false);
  }
}

}  // namespace

int TMainForm::AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                            const std::string& ALocMsg) {
  // The row count before the append is the index of the first new row: with 5 rows logged, the
  // model and the column fit both start at 5.
  const int Old = static_cast<int>(FRunLog.RuntimeLog().size());
  const int Row = FRunLog.AddRunLogRow(AKind, ADateTime, AOrigMsg, ALocMsg);
  FRunLogModel->RowsAppended(Old);
  FitRunLogColumn(Old);
  FUi->DrawGridRunLog->selectRow(Row);
  FUi->DrawGridRunLog->scrollTo(FRunLogModel->index(Row));
  if (ActionPageShown() && FUi->DrawGridRunLog->isVisible()) FUi->DrawGridRunLog->setFocus();
  return Row;
}

void TMainForm::ClearRunLogView() {
  FRunLog.ClearRunLogView(*FAppLog);
  FRunLogModel->RowsCleared();
  // FitRunLogColumn only raises this width, so without the reset the column would keep the width
  // of the cleared rows.
  FRunLogWidest = 0;
  FitRunLogColumn(0);
}

void TMainForm::FitRunLogColumn(int AFirstRow) {
  const QFontMetrics Font(FUi->DrawGridRunLog->font());
  const auto& Rows = FRunLog.RuntimeLog();
  // Rows before AFirstRow already count in FRunLogWidest, so only the new ones are measured.
  for (std::size_t I = static_cast<std::size_t>(std::max(AFirstRow, 0)); I < Rows.size(); ++I)
    FRunLogWidest = std::max(FRunLogWidest, FRunLogDelegate->RowWidth(Font, QString::fromStdString(Rows[I])));
  // The stretched column is never narrower than its minimum.
  QHeaderView* Header = FUi->DrawGridRunLog->horizontalHeader();
  if (Header->minimumSectionSize() != FRunLogWidest) Header->setMinimumSectionSize(std::max(FRunLogWidest, 1));
}

void TMainForm::MsgAppLogChanged() {
  const int Old = static_cast<int>(FRunLog.RuntimeLog().size());
  // When nothing was drained, the selection, scroll position and focus stay where the user left
  // them.
  if (FRunLog.MsgAppLogChanged(*FAppLog) == 0) return;
  FRunLogModel->RowsAppended(Old);
  FitRunLogColumn(Old);
  const int Last = static_cast<int>(FRunLog.RuntimeLog().size()) - 1;
  FUi->DrawGridRunLog->selectRow(Last);
  FUi->DrawGridRunLog->scrollTo(FRunLogModel->index(Last));
  if (ActionPageShown() && FUi->DrawGridRunLog->isVisible()) FUi->DrawGridRunLog->setFocus();
}

void TMainForm::ProgressChangedPosted() {
  // A paint is already due and takes every report gathered by then, so this one needs no timer of
  // its own.
  if (FProgressDue->isActive()) return;
  // Before the first paint the clock is invalid and counts as a full interval, so the first report
  // shows at once. If kProgressShowMs were 100, a report 30 ms after a paint would wait 70 ms.
  const qint64 Since = FProgressShownAt.isValid() ? FProgressShownAt.elapsed() : kProgressShowMs;
  if (Since >= kProgressShowMs)
    MsgProgressChanged();
  else
    FProgressDue->start(static_cast<int>(kProgressShowMs - Since));
}

void TMainForm::MsgProgressChanged() {
  // A direct call can come while the timer still runs; this paint covers what the timer was
  // waiting to show.
  FProgressDue->stop();
  FProgressShownAt.start();
  // Every report since the last paint, taken under the lock; painting happens outside it.
  const TProgressDisplay Display = FProgress->TakeDisplay();
  ApplyTitleChange(Display, FTitleProgress);
  ApplyProgressDisplay(Display);
}

void TMainForm::ShowRunProgress(const TProgressDisplay& ADisplay) {
  // What the job reported before it ended is shown now, never after the run's own display.
  QCoreApplication::sendPostedEvents(this, kProgressChangedEvent);
  // The event may only have started FProgressDue; this call shows the reports at once and leaves
  // no timer running to paint after ADisplay.
  MsgProgressChanged();
  ApplyProgressDisplay(ADisplay);
}

void TMainForm::ResetProgress() {
  FProgress->ResetProgress();
  ApplyProgressDisplay(ResetProgressDisplay());
}

// An unset field leaves its control as it is, so a partial display changes just what it names.
void TMainForm::ApplyProgressDisplay(const TProgressDisplay& D) {
  const auto Set = [](QLabel* L, const std::optional<std::string>& AText) {
    if (AText) L->setText(QString::fromStdString(*AText));
  };
  Set(FUi->LabelProgressOperation, D.LabelProgressOperation);
  Set(FUi->LabelProgressPerc, D.LabelProgressPerc);
  Set(FUi->LabelProgressTotal, D.LabelProgressTotal);
  Set(FUi->LabelProgressTotalPerc, D.LabelProgressTotalPerc);
  if (D.OperationBarState) SetBarState(*FUi->ProgressBarOperation, *D.OperationBarState);
  if (D.OperationBarBusy) FUi->ProgressBarOperation->SetBusy(*D.OperationBarBusy);
  if (D.OperationBarPosition) FUi->ProgressBarOperation->setValue(*D.OperationBarPosition);
  if (D.TotalBarState) SetBarState(*FUi->ProgressBarTotal, *D.TotalBarState);
  if (D.TotalBarPosition) FUi->ProgressBarTotal->setValue(*D.TotalBarPosition);
}

void TMainForm::btStopBackupClick() {
  FProgress->Stop();
  // A run turns the button on again through SetStopEnabled.
  FUi->btStopBackup->setEnabled(false);
}
