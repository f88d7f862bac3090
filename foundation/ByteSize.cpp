/*
 * Turns a byte count into text by dividing it by 1024 until the quotient drops below 1024 or TB is
 * reached. Both formatters share this unit search and print counts that stay in bytes as plain
 * integers. They differ in the number of decimals and in the separator: one follows the user's
 * locale, the other keeps the point.
 */
#include "foundation/ByteSize.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>

namespace {
const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};

// Index of the unit, and the quotient in it.
int UnitOf(int64_t Size, double& Quotient) {
  int unit = 0;
  double divisor = 1;
  // 1536 takes one step: divisor 1024, unit 1 (kB), quotient 1.5. A negative size fails the test
  // at once and stays in bytes.
  while (unit < 4 && static_cast<double>(Size) / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  Quotient = static_cast<double>(Size) / divisor;
  return unit;
}

std::string UserDecimalSeparator() {
  // Worked out on the first call and then kept, so later changes of the environment have no
  // effect.
  static const std::string sep = [] {
    std::string s = ".";
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
      const char* r = nl_langinfo_l(RADIXCHAR, loc);
      if (r && *r) s = r;
      freelocale(loc);
    }
    return s;
  }();
  return sep;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);  // LC_NUMERIC is "C": always "."
  return buf;
}
}  // namespace

std::string FormatByteSize(int64_t Size) {
  double q;
  const int unit = UnitOf(Size, q);
  if (unit == 0) return std::to_string(Size) + " B";
  std::string text = Fixed(q, 3);
  const std::string sep = UserDecimalSeparator();
  if (sep != ".") text.replace(text.find('.'), 1, sep);
  return text + " " + kUnits[unit];
}

std::string FormatByteSizeDec(int64_t Size, uint8_t Decimals) {
  double q;
  const int unit = UnitOf(Size, q);
  if (unit == 0) return std::to_string(Size) + " B";
  return Fixed(q, Decimals > 3 ? 3 : Decimals) + " " + kUnits[unit];
}
