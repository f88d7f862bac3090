#pragma once
// The main window as its backup, restore and conversion runs drive it: TRunWindow bound to
// TMainForm's controls and state. A separate object because several of the window's own
// members share a name with the interface's but not its signature. Owned by the window; GUI
// thread only.
#include "app/core/RunWindow.h"

class TMainForm;

class TMainFormRunWindow final : public TRunWindow {
 public:
  explicit TMainFormRunWindow(TMainForm& AForm) : F(AForm) {}

  bool ProcessingLock() const override;
  void SetProcessingLock(bool AValue) override;
  TAppLog& AppLog() override;
  TProgressCallbackFnc ProgressCallback() override;
  TSetProgressCaptionCallbackFnc CaptionCallback() override;
  void StopCurrentAction() override;
  void ResetProgress() override;
  void ShowProgress(const TProgressDisplay& ADisplay) override;
  void SetStopEnabled(bool AEnabled) override;
  void SetCloseEnabled(bool AEnabled) override;
  void ShowActionPage() override;
  void CloseActionPage() override;
  void ClearRunLogView() override;
  void AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                    const std::string& ALocMsg) override;
  void SetCurrLogFile(TLogFile* ALogFile) override;
  void DrainAppLog() override;
  // The nested wait: window events (progress, log lines, Stop, painting) run until the job
  // has ended; no deadline, since Stop is what ends a job early.
  void WaitUntil(const std::function<bool()>& AEnded) override;
  TTitleProgress& TitleProgress() override;
  void SetAppCaptionAction(const std::string& AAction) override;
  void RestoreAppCaption() override;
  void RefreshSettingsOverview() override;
  void ShowErrorBox(const std::string& AText) override;
  void SetExitStatus(int AStatus) override;
  void CloseMainWindow() override;
  void RefreshLogList() override;
  void ShowMainWindow() override;

 private:
  TMainForm& F;
};
