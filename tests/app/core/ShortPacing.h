#pragma once
// Progress pacing for run tests: the monotonic clock, and host-task polling that pauses
// APauseMs instead of 3 s; Stop still ends a pause at once.
#include <chrono>

#include "app/core/ProgressState.h"

class TShortPacing : public TProgressPacing {
 public:
  explicit TShortPacing(std::chrono::milliseconds APause = std::chrono::milliseconds(20)) : FPause(APause) {}
  std::uint32_t TickCount() override;
  void Pause(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t,
             const std::function<bool()>& AStopped) override;

 private:
  std::chrono::milliseconds FPause;
};
