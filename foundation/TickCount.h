#pragma once
// A 32-bit millisecond tick counter for short intervals (keep-alive pacing and the like).
#include <cstdint>

// Milliseconds of the system's monotonic clock modulo 2^32, with 1 in place of 0 so that
// 0 can mean "no tick taken".
std::uint32_t GetTickCountNonZero();
// EndTick - StartTick modulo 2^32: correct across the counter's wrap-around.
constexpr std::uint32_t TickDiff(std::uint32_t StartTick, std::uint32_t EndTick) { return EndTick - StartTick; }
