#include "foundation/Compare.h"

int CompareBytes(const TBytes& A, const TBytes& B) {
  const size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return static_cast<int>(A[i]) - static_cast<int>(B[i]);
  // Bounded by the sizes a TBytes can hold in practice; saturate rather than wrap.
  const long long d = static_cast<long long>(A.size()) - static_cast<long long>(B.size());
  return d > 0 ? (d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(d)) : (d < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(d));
}
