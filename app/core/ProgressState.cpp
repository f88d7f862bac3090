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

void TProgressState::ProgressCallbackFnc(const void*, TProgressOperation AOperation, TProgressPhase APhase,
                                         std::int32_t ADonePerc, std::int64_t ADoneBytes, std::int64_t ATotalBytes,
                                         std::int64_t AGrandDoneBytes, std::int64_t AGrandTotalBytes,
                                         const std::string& AProgressDesc, bool& AAborted) {
  std::unique_lock<std::mutex> lock(ProgressLock);
  AAborted = Aborted();
  bool changed = AOperation != F.ProgressOperation || APhase != F.ProgressPhase || ADonePerc != F.ProgressPerc;
  const std::uint32_t tick = FPacing.TickCount();
  if (!changed) changed = TickDiff(F.ProgressLastTickCount, tick) > kRepostAfterMs;
  F.ProgressOperation = AOperation;
  F.ProgressPhase = APhase;
  F.ProgressPerc = ADonePerc;
  F.ProgressDoneBytes = ADoneBytes;
  F.ProgressTotalBytes = ATotalBytes;
  F.ProgressGrandDoneBytes = AGrandDoneBytes;
  F.ProgressGrandTotalBytes = AGrandTotalBytes;
  F.ProgressLastTickCount = tick;
  if (APhase == ppStarted || APhase == ppDone || APhase == ppError) F.ProgressDesc = AProgressDesc;
  Fold(F);
  if (APhase != ppRunning || changed) Notify();
  if (APhase == ppRunning && !IsUnpaced(AOperation)) {
    FPacing.Pause(lock, FWake, kPollPauseMs, [this] { return F.StopCurrentAction; });
    AAborted = Aborted();
  }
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
  return [this](const void* Sender, TProgressOperation Operation, TProgressPhase Phase, std::int32_t DonePerc,
                std::int64_t DoneBytes, std::int64_t TotalBytes, std::int64_t GrandDoneBytes,
                std::int64_t GrandTotalBytes, const std::string& ProgressDesc, bool& Aborted) {
    ProgressCallbackFnc(Sender, Operation, Phase, DonePerc, DoneBytes, TotalBytes, GrandDoneBytes, GrandTotalBytes,
                        ProgressDesc, Aborted);
  };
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
