/*
 * Supplies the real clock behind the interface: ticks from GetTickCountNonZero, pauses that block
 * the calling thread.
 */
#include "foundation/Clock.h"

#include <chrono>
#include <thread>

#include "foundation/TickCount.h"

namespace {

class TSystemClock final : public TClock {
 public:
  std::uint32_t TickCount() override { return GetTickCountNonZero(); }
  void Sleep(std::uint32_t AMs) override { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }
  void SleepUnless(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
                   const std::function<bool()>& AStopped) override {
    // The condition is tested before waiting and after each wake-up, so an earlier stop returns at
    // once and a spurious wake-up does not cut the pause short.
    AWake.wait_for(ALock, std::chrono::milliseconds(AMs), AStopped);
  }
};

}  // namespace

TClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}
