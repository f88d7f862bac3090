#pragma once
// Manual-reset event for the writer's hand-over: stays set until reset, wakes every waiter.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TDiskEvent {
 public:
  explicit TDiskEvent(bool ASignalled) : FSet(ASignalled) {}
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
  // True when set within TimeoutMs.
  bool WaitFor(int TimeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    return FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FSet; });
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(FLock);
    FCond.wait(lock, [this] { return FSet; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FSet;
};
