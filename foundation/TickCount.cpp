/*
 * Cuts the steady clock to 32 bits; setting the wall clock does not disturb it.
 */
#include "foundation/TickCount.h"

#include <chrono>

std::uint32_t GetTickCountNonZero() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const auto tick = static_cast<std::uint32_t>(ms);
  return tick == 0 ? 1 : tick;
}
