#pragma once
// The window's clock for run tests: the monotonic clock, and host-task polling that pauses
// APauseMs instead of 3 s; Stop still ends a pause at once.
#include <chrono>

#include "foundation/Clock.h"

class TShortPacing : public TClock {
 public:
  explicit TShortPacing(std::chrono::milliseconds APause = std::chrono::milliseconds(20)) : FPause(APause) {}
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t AMs) override;
  void SleepUnless(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t,
                   const std::function<bool()>& AStopped) override;

 private:
  std::chrono::milliseconds FPause;
};
