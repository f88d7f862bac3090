#pragma once
// The main window as the run tests see it: the window's real Qt-free parts (application log,
// progress state, run-log rows and drain, title progress) behind TRunWindow, every other call
// recorded in order. The nested wait drains and asks its condition every 100 ms of real time
// (the job threads are real), bounded by a deadline after which it presses Stop.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/core/JobRuns.h"
#include "app/core/ProgressState.h"
#include "app/core/RunLogView.h"

class TTestRunWindow : public TRunWindow, private TTitleWindow {
 public:
  TTestRunWindow();
  ~TTestRunWindow() override;

  // Called once per wait slice, before the condition is asked (the user at the window).
  std::function<void(int ASlice)> OnSlice;
  // Called on the job's thread when it shows a title, before the window's callback answers.
  std::function<void(const std::string& ALongTitle)> OnCaption;
  // The wait moves waiting lines into the rows and the run log as the log-changed event would;
  // false leaves them all to the final drain.
  bool DrainWhileWaiting = true;
  // The wait raises at this slice (-1: never).
  int ThrowAtSlice = -1;
  std::chrono::seconds Deadline{300};

  // Recorded state.
  bool Lock = false;
  bool StopEnabled = false;
  bool CloseEnabled = true;
  bool ActionPage = false;
  bool MainWindowClosed = false;
  bool LockWhenClosed = true;
  int ExitStatus = -1;
  int WaitSlices = 0;
  std::vector<std::string> Boxes;
  std::vector<std::string> Events;  // "Close:0", "Page:Action", "Exit:0", ...
  std::string LabelOperation, LabelPerc, LabelTotal;
  std::string WindowCaption = "BrontavexG2 - job.dbw";
  std::string ShownCaptionAction;
  TLogFile* CurrLogFileSeen = nullptr;  // the last non-null run log the drain wrote to

  TAppLogListVIX Log{{}, false, {almtDebug, almtTrace}};
  TProgressState Progress;
  TRunLogView View;
  TTitleProgress Title{this};

  // The rows' message parts, one per line.
  std::string RowsText() const;
  bool HasEvent(const std::string& AEvent) const;

  // TRunWindow.
  bool ProcessingLock() const override { return Lock; }
  void SetProcessingLock(bool AValue) override { Lock = AValue; }
  TAppLog& AppLog() override { return Log; }
  TProgressCallbackFnc ProgressCallback() override { return Progress.ProgressCallback(); }
  TSetProgressCaptionCallbackFnc CaptionCallback() override;
  TStopQueryFnc StopQuery() override { return Progress.StopQuery(); }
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
  void WaitUntil(const std::function<bool()>& AEnded) override;
  TTitleProgress& TitleProgress() override { return Title; }
  void SetAppCaptionAction(const std::string& AAction) override;
  void RestoreAppCaption() override;
  void RefreshSettingsOverview() override { Events.push_back("Overview"); }
  void ShowErrorBox(const std::string& AText) override { Boxes.push_back(AText); }
  void SetExitStatus(int AStatus) override;
  void CloseMainWindow() override;
  void RefreshLogList() override { Events.push_back("LogList"); }
  void ShowMainWindow() override { Events.push_back("ShowMainWindow"); }

 private:
  // TTitleWindow.
  std::string Caption() const override { return WindowCaption; }
  void SetCaption(const std::string& ACaption) override { WindowCaption = ACaption; }
  bool IsMinimized() const override { return false; }
  bool IsShown() const override { return true; }
};
