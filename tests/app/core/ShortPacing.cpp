/*
 * A real-time clock on the standard library, where only the stoppable sleep swaps the requested
 * length for FPause.
 */
#include "tests/app/core/ShortPacing.h"

#include <thread>

std::uint32_t TShortPacing::TickCount() {
  // The cast wraps after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TShortPacing::Sleep(std::uint32_t AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

void TShortPacing::SleepUnless(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t,
                               const std::function<bool()>& AStopped) {
  AWake.wait_for(ALock, FPause, AStopped);
}
