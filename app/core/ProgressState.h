#pragma once
// The progress of the running job as the main window keeps it: the values the job's threads
// report, the display they make that the window has not shown yet, and the Stop request
// handed back to them as their "aborted" answer. Workers call the two callbacks on their own
// threads; the window takes the display and resets on its thread. Everything here is guarded
// by ProgressLock, which workers hold only while storing values and folding their display; a
// worker never waits for the window (it is told through the notify callback, which must only
// post).
//
// Every report is folded into the pending display as it is stored, so a paint shows each
// event in order however many arrived since the last one: a VM's reset and its last disk's
// figures are never lost to the next event.
//
// A stop signal (platform/StopSignals.h) is answered as Stop is, from the callback's next call;
// the window turns it into Stop too, which also wakes a paused worker.
//
// Every answer offers the poll pause (PollPause): the loop of a host task waits there between
// its polls, on this state's clock, and Stop ends that wait at once.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/core/ProgressDisplay.h"
#include "app/core/ProgressValues.h"
#include "foundation/Clock.h"
#include "records/Progress.h"

class TProgressState {
 public:
  static constexpr std::uint32_t kRepostAfterMs = 3000;
  // Runs on the reporting thread with ProgressLock held: it must only post (the window's
  // progress event); it must not block or call back.
  using TNotify = std::function<void()>;

  // AClock times the reports and the poll pause; null: the system's, otherwise it must outlive
  // this object.
  explicit TProgressState(TNotify ANotify = {}, TClock* AClock = nullptr);
  TProgressState(const TProgressState&) = delete;
  TProgressState& operator=(const TProgressState&) = delete;

  // Replaces the notify; an empty one detaches the window (before it goes).
  void SetNotify(TNotify ANotify);

  // Worker threads. Store the values and answer whether to abort, offering PollPause.
  TProgressAnswer ProgressCallbackFnc(const TProgressReport& AReport);
  // Waits AMs, or until Stop; then answers whether to abort.
  bool PollPause(std::uint32_t AMs);
  void SetProgressCaptionCallback(const std::string& ALongVMTitle, const std::string& AShortVMTitle, bool& AAborted);
  // The callbacks bound to this object, for the job threads; it must outlive them. The stop
  // query answers what a report's Abort would, without storing or showing anything.
  TProgressCallbackFnc ProgressCallback();
  TSetProgressCaptionCallbackFnc CaptionCallback();
  TStopQueryFnc StopQuery();

  // Window thread. Clears values and the Stop request at the start of a run.
  void ResetProgress();
  // Every later callback answers "aborted" until the next ResetProgress; a paused worker wakes.
  void Stop();
  bool StopRequested() const;
  // What the reports since the last call show, in one display; the pending display empties.
  TProgressDisplay TakeDisplay();
  // A copy of the values as last reported.
  TProgressValues Values() const;

 private:
  // With ProgressLock held.
  void Notify() noexcept;
  // The answer to the job: Stop pressed or a stop signal taken. With ProgressLock held.
  bool Aborted() const;
  // Folds the display of AEvent into the pending one; the long title has then been shown.
  void Fold(const TProgressValues& AEvent);

  mutable std::mutex ProgressLock;
  std::condition_variable FWake;
  TProgressValues F;
  TProgressDisplay FPending;
  TNotify FNotify;
  TClock& FClock;
};
