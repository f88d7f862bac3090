/*
 * Runs one body on one thread and lets waiters block until a flag, set under the shared lock after
 * the body returns, says it is over.
 */
#include "app/jobs/JobThread.h"

#include <chrono>

TJobThread::~TJobThread() {
  if (FThread.joinable()) FThread.join();
}

void TJobThread::Start(std::function<void()> ABody) {
  // The handle stays joinable until the destructor joins it, even once the body has returned.
  if (FThread.joinable()) return;
  FThread = std::thread([this, body = std::move(ABody)] {
    body();
    std::lock_guard<std::mutex> lock(FLock);
    FFinished = true;
    FDone.notify_all();
  });
  std::lock_guard<std::mutex> lock(FLock);
  FStarted = true;
}

bool TJobThread::WaitFor(int ATimeoutMs) {
  std::unique_lock<std::mutex> lock(FLock);
  return FDone.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FFinished || !FStarted; });
}

void TJobThread::WaitFor() {
  std::unique_lock<std::mutex> lock(FLock);
  FDone.wait(lock, [this] { return FFinished || !FStarted; });
}
