#pragma once
// A manual-reset event: set stays set until reset; waits are bounded.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TSyncEvent {
 public:
  explicit TSyncEvent(bool AInitiallySet) : FSet(AInitiallySet) {}
  void Set() {
    {
      std::lock_guard<std::mutex> g(FMutex);
      FSet = true;
    }
    FCond.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(FMutex);
    FSet = false;
  }
  // True when the event is (or becomes) set within ATimeoutMs.
  bool WaitFor(int ATimeoutMs) {
    std::unique_lock<std::mutex> l(FMutex);
    return FCond.wait_for(l, std::chrono::milliseconds(ATimeoutMs), [this] { return FSet; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FSet;
};
