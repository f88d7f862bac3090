#pragma once
// Manual-reset event: stays set until reset and wakes every waiter; waits are bounded by the
// caller's timeout.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TEvent {
 public:
  explicit TEvent(bool AInitiallySet) : FSet(AInitiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  void Set() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FSet = true;
    }
    FCond.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = false;
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(FLock);
    return FSet;
  }
  // True when set (or set within ATimeoutMs).
  bool WaitFor(int ATimeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    return FCond.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FSet; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FSet;
};
