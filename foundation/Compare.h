#pragma once
// Three-way comparisons and small number helpers.
#include <cstdint>
#include <string>

#include "foundation/Bytes.h"

constexpr int IntMax(int A, int B) { return A > B ? A : B; }
constexpr int IntMin(int A, int B) { return A < B ? A : B; }
constexpr int CompareInt(int A, int B) { return A < B ? -1 : (A > B ? 1 : 0); }
constexpr int CompareInt64(std::int64_t A, std::int64_t B) { return A < B ? -1 : (A > B ? 1 : 0); }
// A + B held at the ends of the 64-bit range instead of wrapping (offsets and lengths from outside).
constexpr std::int64_t AddSaturated(std::int64_t A, std::int64_t B) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(A, B, &sum)) return sum;
  return B > 0 ? INT64_MAX : INT64_MIN;
}
// A * B held at the ends of the 64-bit range instead of wrapping (counts of units from outside).
constexpr std::int64_t MulSaturated(std::int64_t A, std::int64_t B) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(A, B, &product)) return product;
  return (A < 0) == (B < 0) ? INT64_MAX : INT64_MIN;
}
// V held at the ends of the int range (pixel sums that may outgrow an int).
constexpr int ClampToInt(std::int64_t V) {
  return V > INT32_MAX ? INT32_MAX : (V < INT32_MIN ? INT32_MIN : static_cast<int>(V));
}
// At the first differing position A's byte minus B's (unsigned); when one is a prefix of the
// other, the difference of the lengths.
int CompareBytes(const TBytes& A, const TBytes& B);
// True when a raw or smart pointer is not null.
template <class P>
constexpr bool IsAssigned(const P& p) { return p != nullptr; }
// Decimal text; 64-bit so that sizes and counts of any width print without narrowing.
inline std::string IntToStrA(std::int64_t Value) { return std::to_string(Value); }
