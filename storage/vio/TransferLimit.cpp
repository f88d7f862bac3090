/*
 * Paces a transfer by sleeping off the time it is ahead of its limit.
 */
#include "storage/vio/TransferLimit.h"

#include <chrono>
#include <thread>

#include "foundation/TickCount.h"

bool ApplyTransferLimit(std::uint32_t AStartTick, std::int64_t ADoneBytes, std::int64_t ALimitBps,
                        const std::function<bool()>& AFailed) {
  if (ALimitBps <= 0) return true;
  const std::int64_t elapsed = TickDiff(AStartTick, GetTickCountNonZero());
  // 3000000 bytes at 1000000 per second are due after 3000 ms; with 500 ms elapsed, 2500 remain,
  // slept as 2000 and 500.
  const std::int64_t due = ADoneBytes * 1000 / ALimitBps;
  for (std::int64_t rest = due - elapsed; rest > 0;) {
    const std::int64_t piece = rest <= 2000 ? rest : 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(piece));
    rest -= piece;
    if (AFailed()) return false;
  }
  return true;
}
