#pragma once
// The main window as a backup, restore or conversion run drives it (TJobRuns). The window
// implements it by binding its controls and state; tests implement it without a display.
// Window thread only. Any member may raise; the run then still ends through its guards.
#include <functional>
#include <string>

#include "app/core/ProgressDisplay.h"
#include "app/core/TitleProgress.h"
#include "foundation/AppLog.h"
#include "foundation/DateTime.h"
#include "foundation/RunLog.h"
#include "records/Progress.h"

class TRunWindow {
 public:
  virtual ~TRunWindow() = default;

  // A run is under way: a second run, closing and the other commands are refused.
  virtual bool ProcessingLock() const = 0;
  virtual void SetProcessingLock(bool AValue) = 0;

  // The application log the job threads write into, and the progress callbacks and stop query
  // bound to the window's progress state; all outlive every run.
  virtual TAppLog& AppLog() = 0;
  virtual TProgressCallbackFnc ProgressCallback() = 0;
  virtual TSetProgressCaptionCallbackFnc CaptionCallback() = 0;
  virtual TStopQueryFnc StopQuery() = 0;
  // Asks the running job to stop, as the Stop button does.
  virtual void StopCurrentAction() = 0;

  // The Action page: progress state and display cleared (ResetProgress), labels and bars,
  // the two buttons, the notebook page.
  virtual void ResetProgress() = 0;
  virtual void ShowProgress(const TProgressDisplay& ADisplay) = 0;
  virtual void SetStopEnabled(bool AEnabled) = 0;
  virtual void SetCloseEnabled(bool AEnabled) = 0;
  virtual void ShowActionPage() = 0;
  // btCloseClick: back to the Settings page when Close is enabled.
  virtual void CloseActionPage() = 0;

  // The run-log grid and the drain (TRunLogView): empties the application log and the rows;
  // adds one row; points the drain at the run log (null: rows only).
  virtual void ClearRunLogView() = 0;
  virtual void AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                            const std::string& ALocMsg) = 0;
  virtual void SetCurrLogFile(TLogFile* ALogFile) = 0;
  // Moves the application log's waiting lines into the rows and the current run log now, as
  // the log-changed event does.
  virtual void DrainAppLog() = 0;
  // The nested wait: handles window events (progress, log lines, Stop, painting) until
  // AEnded answers true, asking it every 100 ms.
  virtual void WaitUntil(const std::function<bool()>& AEnded) = 0;

  // The title progress and the window caption.
  virtual TTitleProgress& TitleProgress() = 0;
  // Shows "BrontavexG2 - " + AAction without changing the settings caption.
  virtual void SetAppCaptionAction(const std::string& AAction) = 0;
  // Shows the settings caption again.
  virtual void RestoreAppCaption() = 0;

  // Around a run.
  virtual void RefreshSettingsOverview() = 0;
  // An error box with an OK button; never called for a command-line run.
  virtual void ShowErrorBox(const std::string& AText) = 0;
  // The status the process ends with (an unattended backup).
  virtual void SetExitStatus(int AStatus) = 0;
  // Closes the main window, which ends an unattended run's process; called with the
  // processing lock cleared.
  virtual void CloseMainWindow() = 0;
  // Rescans the stored run logs and refills the Logs grid.
  virtual void RefreshLogList() = 0;
  // Brings a minimised or hidden main window back.
  virtual void ShowMainWindow() = 0;
};
