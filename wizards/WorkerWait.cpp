#include "wizards/WorkerWait.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "controls/NestedWait.h"

bool RunWithNestedWait(const std::function<void()>& Work) {
  std::atomic<bool> done{false};
  std::atomic<bool> ok{true};
  TNestedWait wait([&] { return done.load(); });
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      ok = false;
    }
    done = true;
    wait.Wake();
  });
  // The work's own time-outs bound it; the wait goes on until it has ended and is joined.
  try {
    while (!wait.Wait(std::chrono::seconds(60))) {
    }
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  return ok;
}
