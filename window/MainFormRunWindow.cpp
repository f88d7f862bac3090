// The main window as its backup, restore and conversion runs drive it: TRunWindow bound to
// TMainForm's controls and state. A separate object because several of the window's own members
// share a name with the interface's but not its signature. Owned by the window; GUI thread only.
#include <QPushButton>

#include "app/core/RunWindow.h"
#include "controls/NestedWait.h"
#include "controls/UiPrompts.h"
#include "window/MainForm.h"
#include "window/MainFormUi.h"

class TMainForm::TRunBinding final : public TRunWindow {
 public:
  explicit TRunBinding(TMainForm& AForm) : F(AForm) {}

  bool ProcessingLock() const override { return F.ProcessingLock(); }
  void SetProcessingLock(bool AValue) override { F.SetProcessingLock(AValue); }
  TAppLog& AppLog() override { return F.AppLog(); }
  TProgressCallbackFnc ProgressCallback() override { return F.Progress().ProgressCallback(); }
  TSetProgressCaptionCallbackFnc CaptionCallback() override { return F.Progress().CaptionCallback(); }
  TStopQueryFnc StopQuery() override { return F.Progress().StopQuery(); }
  void StopCurrentAction() override { F.btStopBackupClick(); }
  void ResetProgress() override { F.ResetProgress(); }
  void ShowProgress(const TProgressDisplay& ADisplay) override { F.ShowRunProgress(ADisplay); }
  void SetStopEnabled(bool AEnabled) override { F.FUi->btStopBackup->setEnabled(AEnabled); }
  void SetCloseEnabled(bool AEnabled) override { F.FUi->btClose->setEnabled(AEnabled); }
  void ShowActionPage() override { F.ShowActionPage(); }
  void CloseActionPage() override { F.btCloseClick(); }
  void ClearRunLogView() override { F.ClearRunLogView(); }
  void AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                    const std::string& ALocMsg) override {
    F.AddRunLogRow(AKind, ADateTime, AOrigMsg, ALocMsg);
  }
  void SetCurrLogFile(TLogFile* ALogFile) override { F.RunLog().SetCurrLogFile(ALogFile); }
  void DrainAppLog() override { F.MsgAppLogChanged(); }
  // The nested wait: window events (progress, log lines, Stop, painting) run until the job
  // has ended; no deadline, since Stop is what ends a job early.
  void WaitUntil(const std::function<bool()>& AEnded) override {
    TNestedWait Wait(AEnded);
    while (!Wait.Wait(std::chrono::hours(1))) {
    }
  }
  TTitleProgress& TitleProgress() override { return F.TitleProgress(); }
  void SetAppCaptionAction(const std::string& AAction) override { F.SetAppCaptionAction(AAction); }
  void RestoreAppCaption() override { F.SetAppCaption(F.AppCaption()); }
  void RefreshSettingsOverview() override { F.RefreshSettingsOverview(); }
  void ShowErrorBox(const std::string& AText) override { F.Prompts().ShowError(QString::fromStdString(AText)); }
  void SetExitStatus(int AStatus) override { F.SetExitCode(AStatus); }
  void CloseMainWindow() override { F.close(); }
  void RefreshLogList() override {
    F.LogInfoList().Refresh();
    F.RefreshLogGrid();
  }
  void ShowMainWindow() override { F.ShowMainWindow(); }

 private:
  TMainForm& F;
};

std::unique_ptr<TRunWindow> TMainForm::BindRunWindow(TMainForm& AForm) { return std::make_unique<TRunBinding>(AForm); }
