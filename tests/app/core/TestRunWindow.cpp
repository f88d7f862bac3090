/*
 * Runs a job against real window parts while a script plays the user. Progress, View and Title do
 * the work, and most calls also leave a line in Events, so a test can check their order. Log lines
 * gather in Log and reach the rows through View, either during WaitUntil or at DrainAppLog.
 * WaitUntil drives the run: OnSlice acts between polls, and Stop goes through Progress.
 */
#include "tests/app/core/TestRunWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/app/core/ShortPacing.h"

namespace {

TShortPacing& ShortPacing() {
  // Static, so the pointer handed to Progress stays valid for as long as a window lives.
  static TShortPacing pacing;
  return pacing;
}

}  // namespace

TTestRunWindow::TTestRunWindow() : Progress({}, &ShortPacing()) {}

TTestRunWindow::~TTestRunWindow() = default;

std::string TTestRunWindow::RowsText() const {
  std::string s;
  for (const std::string& row : View.RuntimeLog()) s += SplitRunLogRow(row).Message + "\n";
  return s;
}

bool TTestRunWindow::HasEvent(const std::string& AEvent) const {
  return std::find(Events.begin(), Events.end(), AEvent) != Events.end();
}

TSetProgressCaptionCallbackFnc TTestRunWindow::CaptionCallback() {
  // The callback holds a plain pointer to this window, so the window must outlive the job thread
  // that calls it.
  return [this, window = Progress.CaptionCallback()](const std::string& ALong, const std::string& AShort,
                                                     bool& AAborted) {
    if (OnCaption) OnCaption(ALong);
    window(ALong, AShort, AAborted);
  };
}

void TTestRunWindow::StopCurrentAction() {
  Events.push_back("Stop");
  Progress.Stop();
  StopEnabled = false;
}

void TTestRunWindow::ResetProgress() {
  Events.push_back("ResetProgress");
  Progress.ResetProgress();
  ShowProgress(ResetProgressDisplay());
}

void TTestRunWindow::ShowProgress(const TProgressDisplay& D) {
  // A field without a value leaves its label as it was.
  if (D.LabelProgressOperation) LabelOperation = *D.LabelProgressOperation;
  if (D.LabelProgressPerc) LabelPerc = *D.LabelProgressPerc;
  if (D.LabelProgressTotal) LabelTotal = *D.LabelProgressTotal;
}

void TTestRunWindow::SetStopEnabled(bool AEnabled) {
  StopEnabled = AEnabled;
  Events.push_back(std::string("Stop:") + (AEnabled ? "1" : "0"));
}

void TTestRunWindow::SetCloseEnabled(bool AEnabled) {
  CloseEnabled = AEnabled;
  Events.push_back(std::string("Close:") + (AEnabled ? "1" : "0"));
}

void TTestRunWindow::ShowActionPage() {
  ActionPage = true;
  Events.push_back("Page:Action");
}

void TTestRunWindow::CloseActionPage() {
  // While closing is disabled the page stays and no event is recorded.
  if (!CloseEnabled) return;
  ActionPage = false;
  Events.push_back("Page:Settings");
}

void TTestRunWindow::ClearRunLogView() {
  Events.push_back("ClearRunLogView");
  View.ClearRunLogView(Log);
}

void TTestRunWindow::AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg,
                                  const std::string& ALocMsg) {
  View.AddRunLogRow(AKind, ADateTime, AOrigMsg, ALocMsg);
}

void TTestRunWindow::SetCurrLogFile(TLogFile* ALogFile) {
  View.SetCurrLogFile(ALogFile);
  if (ALogFile) CurrLogFileSeen = ALogFile;
  Events.push_back(std::string("CurrLogFile:") + (ALogFile ? "1" : "0"));
}

void TTestRunWindow::DrainAppLog() {
  Events.push_back("Drain");
  View.MsgAppLogChanged(Log);
}

void TTestRunWindow::WaitUntil(const std::function<bool()>& AEnded) {
  auto deadline = std::chrono::steady_clock::now() + Deadline;
  bool stopped = false;
  // ASlice starts at 0 in each wait, while WaitSlices adds up over all waits. OnSlice runs before
  // AEnded, so what it changes can end the wait in the same slice.
  for (int slice = 0;; ++slice) {
    ++WaitSlices;
    if (slice == ThrowAtSlice) throw std::runtime_error("the wait broke");
    if (DrainWhileWaiting) View.MsgAppLogChanged(Log);
    if (OnSlice) OnSlice(slice);
    if (AEnded()) return;
    // The first expiry marks the test failed, presses Stop and grants 60 s more; the second
    // throws. With the default 300 s, a job that never ends gives up after about 360 s.
    if (std::chrono::steady_clock::now() > deadline) {
      if (stopped) throw std::runtime_error("the job did not stop");
      ADD_FAILURE() << "the job did not end in time";
      StopCurrentAction();
      stopped = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TTestRunWindow::SetAppCaptionAction(const std::string& AAction) {
  ShownCaptionAction = AAction;
  WindowCaption = "BrontavexG2 - " + AAction;
  Title.SetApplicationTitle(WindowCaption);
}

void TTestRunWindow::RestoreAppCaption() {
  WindowCaption = "BrontavexG2 - job.dbw";
  Title.SetApplicationTitle(WindowCaption);
}

void TTestRunWindow::SetExitStatus(int AStatus) {
  ExitStatus = AStatus;
  Events.push_back("Exit:" + std::to_string(AStatus));
}

void TTestRunWindow::CloseMainWindow() {
  MainWindowClosed = true;
  // LockWhenClosed starts as true, so reading false shows the window closed with the lock already
  // released.
  LockWhenClosed = Lock;
  Events.push_back("CloseMainWindow");
}
