#pragma once
// The clock the waits of a host job go through: the session's pauses and tick counter, the disk
// backup's transfer limit, and the window's progress pacing (folder copies keep their own limit
// on the system's clock). SystemClock() is the monotonic clock with
// real sleeps; tests hand a fake to whoever takes a clock. One clock serves every thread; the
// system's is thread-safe and lives as long as the program.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds modulo 2^32, never 0 (TickDiff measures spans across the wrap).
  virtual std::uint32_t TickCount() = 0;
  // Blocks the calling thread AMs.
  virtual void Sleep(std::uint32_t AMs) = 0;
  // Waits on AWake, ALock held on entry and on return, until AMs have passed or AStopped()
  // answers true; whoever makes AStopped true notifies AWake, so the wait ends at once.
  virtual void SleepUnless(std::unique_lock<std::mutex>& ALock, std::condition_variable& AWake, std::uint32_t AMs,
                           const std::function<bool()>& AStopped) = 0;
};

TClock& SystemClock();
