#include "app/core/ProgressState.h"

#include <chrono>
#include <utility>

#include "foundation/TickCount.h"
#include "platform/StopSignals.h"

namespace {

class TSystemPacing final : public TProgressPacing {
 public:
  std::uint32_t TickCount() override { return GetTickCountNonZero(); }
  void Pause(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
             const std::function<bool()>& AStopped) override {
    AWake.wait_for(ALock, std::chrono::milliseconds(AMs), AStopped);
  }
};

// Operations whose running reports do not come from a polling loop, so need no pacing.
bool IsUnpaced(TProgressOperation AOperation) {
  return AOperation == poBackup || AOperation == poConvert || AOperation == poRestore || AOperation == poShutdownVM ||
         AOperation == poSynchronizeFolders;
}

}  // namespace

bool TProgressState::Aborted() const { return F.StopCurrentAction || StopSignal() != 0; }

TProgressPacing& SystemProgressPacing() {
  static TSystemPacing pacing;
  return pacing;
}

TProgressState::TProgressState(TNotify ANotify, TProgressPacing* APacing)
    : FNotify(std::move(ANotify)), FPacing(APacing ? *APacing : SystemProgressPacing()) {}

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
  std::unique_lock<std::mutex> lock(ProgressLock);
  TProgressAnswer answer{.Abort = Aborted()};
  bool changed = R.Operation != F.ProgressOperation || R.Phase != F.ProgressPhase || R.DonePerc != F.ProgressPerc;
  const std::uint32_t tick = FPacing.TickCount();
  if (!changed) changed = TickDiff(F.ProgressLastTickCount, tick) > kRepostAfterMs;
  F.ProgressOperation = R.Operation;
  F.ProgressPhase = R.Phase;
  F.ProgressPerc = R.DonePerc;
  F.ProgressDoneBytes = R.DoneBytes;
  F.ProgressTotalBytes = R.TotalBytes;
  F.ProgressGrandDoneBytes = R.GrandDoneBytes;
  F.ProgressGrandTotalBytes = R.GrandTotalBytes;
  F.ProgressLastTickCount = tick;
  if (R.Phase == ppStarted || R.Phase == ppDone || R.Phase == ppError) F.ProgressDesc = R.ProgressDesc;
  Fold(F);
  if (R.Phase != ppRunning || changed) Notify();
  if (R.Phase == ppRunning && !IsUnpaced(R.Operation)) {
    FPacing.Pause(lock, FWake, kPollPauseMs, [this] { return F.StopCurrentAction; });
    answer.Abort = Aborted();
  }
  return answer;
}

void TProgressState::SetProgressCaptionCallback(const std::string& ALongVMTitle, const std::string& AShortVMTitle,
                                                bool& AAborted) {
  std::lock_guard<std::mutex> lock(ProgressLock);
  AAborted = Aborted();
  F.ProgressLongVMTitle = ALongVMTitle;
  F.ProgressShortVMTitle = AShortVMTitle;
  // The titles come with the operation under way; a reset before them has been folded.
  TProgressValues event = F;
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

void TProgressState::ResetProgress() {
  std::lock_guard<std::mutex> lock(ProgressLock);
  F = TProgressValues{};
  FPending = TProgressDisplay{};
}

void TProgressState::Fold(const TProgressValues& AEvent) {
  FPending.Merge(ProgressEventDisplay(AEvent));
  F.ProgressLongVMTitle.clear();
}

void TProgressState::Stop() {
  {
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
