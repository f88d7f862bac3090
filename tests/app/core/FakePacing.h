#pragma once
// Progress pacing on a clock the test moves. A pause advances it by its length at once, unless
// the test asks pauses to block: then it waits (up to a minute) until Stop wakes it.
#include <atomic>
#include <chrono>
#include <vector>

#include "app/core/ProgressState.h"

class TFakePacing : public TProgressPacing {
 public:
  std::uint32_t TickCount() override { return Now; }
  void Pause(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
             const std::function<bool()>& AStopped) override {
    Pauses.push_back(AMs);
    if (!Block) {
      Now += AMs;
      return;
    }
    Waiting = true;
    AWake.wait_for(ALock, std::chrono::seconds(60), AStopped);
  }
  std::uint32_t Now = 1000;
  std::vector<std::uint32_t> Pauses;
  bool Block = false;
  std::atomic<bool> Waiting{false};
};
