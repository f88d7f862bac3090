/*
 * Scans one colour-list entry from left to right and falls back to the caller's base colour on
 * anything it cannot read as a colour.
 */
#include "controls/core/ColorEntry.h"

#include "foundation/TextUtils.h"

std::uint32_t ColorFromEntry(std::string_view Entry, std::uint32_t BaseColor) {
  const std::string S = TrimText(Entry);
  std::size_t i = 0;
  bool Negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) Negative = S[i++] == '-';
  const bool Hex = i < S.size() && S[i] == '$';
  if (Hex) ++i;
  // Blank text, a lone sign or a lone "$" has no digit to read.
  if (i >= S.size()) return BaseColor;
  // Saturates: any value past the colour range is refused the same way.
  std::uint64_t V = 0;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (Hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (Hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return BaseColor;
    V = V * (Hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (V > 0xFFFFFFFFull) V = 0xFFFFFFFFull + 1;
  }
  // Minus zero passes: "-0" gives 0, while "-1" gives BaseColor.
  if (Negative && V != 0) return BaseColor;
  return V <= 0xFFFFFF ? static_cast<std::uint32_t>(V) : BaseColor;
}
