#include "window/MainFormRunWindow.h"

#include <QPushButton>

#include "controls/NestedWait.h"
#include "controls/UiPrompts.h"
#include "window/MainForm.h"

bool TMainFormRunWindow::ProcessingLock() const { return F.ProcessingLock(); }
void TMainFormRunWindow::SetProcessingLock(bool AValue) { F.SetProcessingLock(AValue); }
TAppLog& TMainFormRunWindow::AppLog() { return F.AppLog(); }
TProgressCallbackFnc TMainFormRunWindow::ProgressCallback() { return F.Progress().ProgressCallback(); }
TSetProgressCaptionCallbackFnc TMainFormRunWindow::CaptionCallback() { return F.Progress().CaptionCallback(); }
void TMainFormRunWindow::StopCurrentAction() { F.btStopBackupClick(); }
void TMainFormRunWindow::ResetProgress() { F.ResetProgress(); }
void TMainFormRunWindow::ShowProgress(const TProgressDisplay& ADisplay) { F.ShowRunProgress(ADisplay); }
void TMainFormRunWindow::SetStopEnabled(bool AEnabled) { F.btStopBackup->setEnabled(AEnabled); }
void TMainFormRunWindow::SetCloseEnabled(bool AEnabled) { F.btClose->setEnabled(AEnabled); }
void TMainFormRunWindow::ShowActionPage() { F.ShowActionPage(); }
void TMainFormRunWindow::CloseActionPage() { F.btCloseClick(); }
void TMainFormRunWindow::ClearRunLogView() { F.ClearRunLogView(); }

void TMainFormRunWindow::AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                                      const std::string& ALocMsg) {
  F.AddRunLogRow(AKind, ADateTime, AOrigMsg, ALocMsg);
}

void TMainFormRunWindow::SetCurrLogFile(TLogFile* ALogFile) { F.RunLog().SetCurrLogFile(ALogFile); }
void TMainFormRunWindow::DrainAppLog() { F.MsgAppLogChanged(); }

void TMainFormRunWindow::WaitUntil(const std::function<bool()>& AEnded) {
  TNestedWait Wait(AEnded);
  while (!Wait.Wait(std::chrono::hours(1))) {
  }
}

TTitleProgress& TMainFormRunWindow::TitleProgress() { return F.TitleProgress(); }
void TMainFormRunWindow::SetAppCaptionAction(const std::string& AAction) { F.SetAppCaptionAction(AAction); }
void TMainFormRunWindow::RestoreAppCaption() { F.SetAppCaption(F.AppCaption()); }
void TMainFormRunWindow::RefreshSettingsOverview() { F.RefreshSettingsOverview(); }
void TMainFormRunWindow::ShowErrorBox(const std::string& AText) { F.Prompts().ShowError(QString::fromStdString(AText)); }
void TMainFormRunWindow::SetExitStatus(int AStatus) { F.SetExitCode(AStatus); }
void TMainFormRunWindow::CloseMainWindow() { F.close(); }

void TMainFormRunWindow::RefreshLogList() {
  F.LogInfoList().Refresh();
  F.RefreshLogGrid();
}

void TMainFormRunWindow::ShowMainWindow() { F.ShowMainWindow(); }
