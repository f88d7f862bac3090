#pragma once
// The progress of the running job as the main window keeps it: the values the job's threads
// report, and the Stop request handed back to them as their "aborted" answer. Workers call the
// two callbacks on their own threads; the window reads and resets on its thread. Everything
// here is guarded by ProgressLock, which workers hold only while storing values; a worker
// never waits for the window (it is told through the notify callback, which must only post).
//
// A stop signal (platform/StopSignals.h) is answered as Stop is, from the callback's next call;
// the window turns it into Stop too, which also wakes a paused worker.
//
// Polling loops of host tasks report running progress between polls; the running callback of
// such an operation pauses the worker 3000 ms, and Stop ends that pause at once.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "records/Progress.h"

struct TProgressValues {
  bool StopCurrentAction = false;
  TProgressOperation ProgressOperation = poNone;
  TProgressPhase ProgressPhase = ppInit;
  std::int32_t ProgressPerc = 0;
  std::int64_t ProgressDoneBytes = 0;
  std::int64_t ProgressTotalBytes = 0;
  std::int64_t ProgressGrandDoneBytes = 0;
  std::int64_t ProgressGrandTotalBytes = 0;
  std::string ProgressDesc;
  std::string ProgressLongVMTitle;  // shown once, then emptied
  std::string ProgressShortVMTitle;
  std::uint32_t ProgressLastTickCount = 0;
};

// The clock and the pause of the progress callbacks; tests give a fake.
class TProgressPacing {
 public:
  virtual ~TProgressPacing() = default;
  // Milliseconds modulo 2^32.
  virtual std::uint32_t TickCount() = 0;
  // Waits on AWake (ALock held on entry and on return) until AMs have passed or AStopped()
  // answers true.
  virtual void Pause(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
                     const std::function<bool()>& AStopped) = 0;
};
// The monotonic clock and a real wait.
TProgressPacing& SystemProgressPacing();

class TProgressState {
 public:
  static constexpr std::uint32_t kRepostAfterMs = 3000;
  static constexpr std::uint32_t kPollPauseMs = 3000;
  // Runs on the reporting thread with ProgressLock held: it must only post (the window's
  // progress event); it must not block or call back.
  using TNotify = std::function<void()>;

  // APacing may be null (the system's); otherwise it must outlive this object.
  explicit TProgressState(TNotify ANotify = {}, TProgressPacing* APacing = nullptr);
  TProgressState(const TProgressState&) = delete;
  TProgressState& operator=(const TProgressState&) = delete;

  // Replaces the notify; an empty one detaches the window (before it goes).
  void SetNotify(TNotify ANotify);

  // Worker threads. Store the values and answer whether to abort.
  void ProgressCallbackFnc(const void* Sender, TProgressOperation AOperation, TProgressPhase APhase,
                           std::int32_t ADonePerc, std::int64_t ADoneBytes, std::int64_t ATotalBytes,
                           std::int64_t AGrandDoneBytes, std::int64_t AGrandTotalBytes, const std::string& AProgressDesc,
                           bool& AAborted);
  void SetProgressCaptionCallback(const std::string& ALongVMTitle, const std::string& AShortVMTitle, bool& AAborted);
  // The two callbacks bound to this object, for the job threads; it must outlive them.
  TProgressCallbackFnc ProgressCallback();
  TSetProgressCaptionCallbackFnc CaptionCallback();

  // Window thread. Clears values and the Stop request at the start of a run.
  void ResetProgress();
  // Every later callback answers "aborted" until the next ResetProgress; a paused worker wakes.
  void Stop();
  bool StopRequested() const;
  // A copy of the values for the display. Under the lock an operation poResetProgress becomes
  // poNone and the long title is emptied, as the display has taken them.
  TProgressValues TakeForDisplay();

 private:
  // With ProgressLock held.
  void Notify() noexcept;
  // The answer to the job: Stop pressed or a stop signal taken. With ProgressLock held.
  bool Aborted() const;

  mutable std::mutex ProgressLock;
  std::condition_variable FWake;
  TProgressValues F;
  TNotify FNotify;
  TProgressPacing& FPacing;
};
