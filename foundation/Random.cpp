/*
 * Keeps one 64-bit Mersenne Twister for the whole program behind a mutex; seeding and drawing both
 * take the lock, and RandomStr draws through Random.
 */
#include "foundation/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

struct TProgramRandom {
  std::mutex Lock;
  std::mt19937_64 Engine;
};

TProgramRandom& ProgramRandom() {
  // Built on first use, which C++ makes thread-safe, so callers need no set-up order.
  static TProgramRandom r;
  return r;
}

}  // namespace

void Randomize() {
  const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
  const auto mono = std::chrono::steady_clock::now().time_since_epoch().count();
  RandomSeed(static_cast<std::uint64_t>(wall) ^ (static_cast<std::uint64_t>(mono) * 0x9E3779B97F4A7C15ULL));
}

void RandomSeed(std::uint64_t Seed) {
  auto& r = ProgramRandom();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Engine.seed(Seed);
}

int Random(int Range) {
  if (Range <= 0) return 0;
  auto& r = ProgramRandom();
  std::lock_guard<std::mutex> lock(r.Lock);
  return std::uniform_int_distribution<int>(0, Range - 1)(r.Engine);
}

std::string RandomStr(int MinLen, int MaxLen) {
  long long len = MinLen;
  if (MinLen < MaxLen) {
    // Computed in 64 bits because 0 to INT_MAX makes 2^31 lengths, one more than an int holds.
    const long long range = static_cast<long long>(MaxLen) - MinLen + 1;
    len += Random(range > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(range));
  }
  std::string out;
  if (len <= 0) return out;
  out.reserve(static_cast<size_t>(len));
  // The lock is taken per character, so concurrent callers share out the sequence.
  for (long long i = 0; i < len; ++i) out += static_cast<char>(32 + Random(64));
  return out;
}
