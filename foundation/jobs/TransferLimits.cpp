/*
 * Converts transfer limits to bytes per second and reads unit and message-kind names from text.
 * Both name readers go through LookUpCode, which ignores ASCII case and surrounding blanks.
 */
#include "foundation/jobs/TransferLimits.h"

#include <array>
#include <cstddef>
#include <limits>

namespace {

std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

template <typename Enum, std::size_t N>
bool LookUpCode(const std::string& s, const std::array<const char*, N>& codes, Enum& out) {
  const std::string t = TrimText(s);
  for (std::size_t i = 0; i < N; ++i)
    if (SameTextAscii(t, codes[i])) {
      // The index in the name table becomes the enum value, so the table must list its names in
      // the order of the enumerators, counted from 0. When no name matches, out keeps its old
      // value.
      out = static_cast<Enum>(i);
      return true;
    }
  return false;
}

}  // namespace

std::int64_t TransferLimitToBytesPerSec(std::int64_t Value, TTransferLimitUnit Unit) {
  // 128 bits hold the product of any 64-bit value and these factors, so the range is checked only
  // once, at the end: 10000000000 in tluGBps exceeds the 64-bit maximum and is clamped to it.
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
