/*
 * Collects progress from worker threads into one set of values and one pending display, and
 * answers each report with whether to abort. A report is compared with the stored values, stored,
 * folded into the pending display and then announced, all under one lock. The window later takes
 * the pending display, leaving an empty one for the next reports. A stop request sets a flag that
 * later answers carry and wakes a worker paused between polls.
 */
#include "app/core/ProgressState.h"

#include <utility>

#include "foundation/TickCount.h"
#include "platform/StopSignals.h"

bool TProgressState::Aborted() const { return F.StopCurrentAction || StopSignal() != 0; }

TProgressState::TProgressState(TNotify ANotify, TClock* AClock)
    : FNotify(std::move(ANotify)), FClock(AClock ? *AClock : SystemClock()) {}

void TProgressState::SetNotify(TNotify ANotify) {
  std::lock_guard<std::mutex> lock(ProgressLock);
  FNotify = std::move(ANotify);
}

void TProgressState::Notify() noexcept {
  if (!FNotify) return;
  try {
    FNotify();
  } catch (...) {
    // A failed post loses one repaint, never the worker.
  }
}

TProgressAnswer TProgressState::ProgressCallbackFnc(const TProgressReport& R) {
  std::lock_guard<std::mutex> lock(ProgressLock);
  const bool abort = Aborted();
  // This comparison must come before the values are stored below. Byte counts are not compared: a
  // change in them alone is folded but may not be announced until a later notify.
  bool changed = R.Operation != F.ProgressOperation || R.Phase != F.ProgressPhase || R.DonePerc != F.ProgressPerc;
  const std::uint32_t tick = FClock.TickCount();
  // The time is measured from the previous report, not the previous notify, since each report
  // stores its tick. An identical report after 3001 ms counts as changed, one after 500 ms does
  // not.
  if (!changed) changed = TickDiff(F.ProgressLastTickCount, tick) > kRepostAfterMs;
  F.ProgressOperation = R.Operation;
  F.ProgressPhase = R.Phase;
  F.ProgressPerc = R.DonePerc;
  F.ProgressDoneBytes = R.DoneBytes;
  F.ProgressTotalBytes = R.TotalBytes;
  F.ProgressGrandDoneBytes = R.GrandDoneBytes;
  F.ProgressGrandTotalBytes = R.GrandTotalBytes;
  F.ProgressLastTickCount = tick;
  // Running reports do not replace the description, so the one from the start is kept.
  if (R.Phase == ppStarted || R.Phase == ppDone || R.Phase == ppError) F.ProgressDesc = R.ProgressDesc;
  Fold(F);
  if (R.Phase != ppRunning || changed) Notify();
  // The pause function holds a pointer to this object, so the answer must not be used after it is
  // gone.
  return {.Abort = abort, .Pause = [this](std::uint32_t AMs) { return PollPause(AMs); }};
}

bool TProgressState::PollPause(std::uint32_t AMs) {
  std::unique_lock<std::mutex> lock(ProgressLock);
  // Only the stop flag ends the wait early; a stop signal is picked up by the Aborted call
  // afterwards.
  FClock.SleepUnless(lock, FWake, AMs, [this] { return F.StopCurrentAction; });
  return Aborted();
}

void TProgressState::SetProgressCaptionCallback(const std::string& ALongVMTitle, const std::string& AShortVMTitle,
                                                bool& AAborted) {
  std::lock_guard<std::mutex> lock(ProgressLock);
  AAborted = Aborted();
  F.ProgressLongVMTitle = ALongVMTitle;
  F.ProgressShortVMTitle = AShortVMTitle;
  // The titles come with the operation under way; a reset before them has been folded.
  TProgressValues event = F;
  // Folding the reset again would wipe the labels and bars set up since. Only the copy is altered,
  // so the stored operation stays as reported.
  if (event.ProgressOperation == poResetProgress) event.ProgressOperation = poNone;
  Fold(event);
  Notify();
}

TProgressCallbackFnc TProgressState::ProgressCallback() {
  return [this](const TProgressReport& AReport) { return ProgressCallbackFnc(AReport); };
}

TSetProgressCaptionCallbackFnc TProgressState::CaptionCallback() {
  return [this](const std::string& ALongVMTitle, const std::string& AShortVMTitle, bool& AAborted) {
    SetProgressCaptionCallback(ALongVMTitle, AShortVMTitle, AAborted);
  };
}

TStopQueryFnc TProgressState::StopQuery() {
  return [this] {
    std::lock_guard<std::mutex> lock(ProgressLock);
    return Aborted();
  };
}

void TProgressState::ResetProgress() {
  std::lock_guard<std::mutex> lock(ProgressLock);
  // This also drops the stop flag, so a Stop made before the reset does not reach the new run.
  F = TProgressValues{};
  FPending = TProgressDisplay{};
}

void TProgressState::Fold(const TProgressValues& AEvent) {
  FPending.Merge(ProgressEventDisplay(AEvent));
  // AEvent may be F itself, so the title is cleared only after the display has been made from it.
  F.ProgressLongVMTitle.clear();
}

void TProgressState::Stop() {
  {
    // Setting the flag under the lock keeps a worker from checking it, missing the change and then
    // sleeping through the wake-up.
    std::lock_guard<std::mutex> lock(ProgressLock);
    F.StopCurrentAction = true;
  }
  FWake.notify_all();
}

bool TProgressState::StopRequested() const {
  std::lock_guard<std::mutex> lock(ProgressLock);
  return F.StopCurrentAction;
}

TProgressDisplay TProgressState::TakeDisplay() {
  std::lock_guard<std::mutex> lock(ProgressLock);
  return std::exchange(FPending, TProgressDisplay{});
}

TProgressValues TProgressState::Values() const {
  std::lock_guard<std::mutex> lock(ProgressLock);
  return F;
}
