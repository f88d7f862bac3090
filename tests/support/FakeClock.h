#pragma once
// A clock the test moves. TickCount answers Now (the system's ticks with RealTicks). Sleep and
// SleepUnless record their lengths (Sleeps, Pauses) and move Now by them at once, unless the
// test holds time still (StandStill). With Block, SleepUnless instead waits (a minute at most,
// which sets TimedOut) until whoever stops wakes it; Waiting tells that it has begun.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "foundation/Clock.h"

class TFakeClock : public TClock {
 public:
  std::uint32_t TickCount() override { return RealTicks ? SystemClock().TickCount() : Now; }
  void Sleep(std::uint32_t AMs) override {
    Sleeps.push_back(AMs);
    if (!StandStill) Now += AMs;
  }
  void SleepUnless(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
                   const std::function<bool()>& AStopped) override {
    Pauses.push_back(AMs);
    if (!Block) {
      if (!StandStill) Now += AMs;
      return;
    }
    Waiting = true;
    if (!AWake.wait_for(ALock, std::chrono::seconds(60), AStopped)) TimedOut = true;
  }

  std::uint32_t Now = 1000;
  bool StandStill = false;
  bool RealTicks = false;
  bool Block = false;
  std::vector<std::uint32_t> Sleeps;
  std::vector<std::uint32_t> Pauses;
  std::atomic<bool> Waiting{false};
  std::atomic<bool> TimedOut{false};
};
