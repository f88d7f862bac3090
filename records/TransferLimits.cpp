/*
 * Turns stored codes into enumeration values and scales a transfer limit to bytes per second. Both
 * parsers share one table search in which a code's position is its enumeration value, so tables
 * and enumerations must keep the same order.
 */
#include "records/TransferLimits.h"

#include <array>
#include <cstddef>
#include <limits>

#include "foundation/TextUtils.h"

namespace {

template <typename Enum, std::size_t N>
bool LookUpCode(const std::string& s, const std::array<const char*, N>& codes, Enum& out) {
  const std::string t = TrimText(s);
  for (std::size_t i = 0; i < N; ++i)
    if (SameTextAscii(t, codes[i])) {
      out = static_cast<Enum>(i);
      return true;
    }
  return false;
}

}  // namespace

std::int64_t TransferLimitToBytesPerSec(std::int64_t Value, TTransferLimitUnit Unit) {
  // 128 bits hold any 64-bit value times the largest factor, so clamping can wait until the end.
  // Multiplying before dividing keeps precision: 1 kbit/s gives 1000 / 9 = 111.
  __int128 v = Value;
  switch (Unit) {
    case tlukBps: v *= 1024; break;
    case tluMBps: v *= 1048576; break;
    case tluGBps: v *= 1073741824; break;
    case tlukbitps: v = v * 1000 / 9; break;
    case tluMbitps: v = v * 1000000 / 9; break;
    case tluGbitps: v = v * 1000000000 / 9; break;
    default: break;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<std::int64_t>(v);
}

bool StrToTransferLimitUnit(const std::string& S, TTransferLimitUnit& Unit) {
  return LookUpCode(S, TransferLimitUnitNames, Unit);
}

bool StrToLogMessageKind(const std::string& S, TLogMessageKind& Kind) {
  return LookUpCode(S, LogMessageKindNames, Kind);
}
