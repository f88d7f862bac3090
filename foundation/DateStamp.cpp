/*
 * Converts date-times to fixed-width stamp text and back, and durations to text. Writing decodes
 * the value into calendar parts and prints them. Reading picks the digits from fixed positions and
 * leaves the range checks to TDateTime::TryEncode.
 */
#include "foundation/DateStamp.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/TextUtils.h"

std::string DateTimeToStampStr(TDateTime DT) {
  TDateTimeParts p;
  if (!DT.TryDecode(p)) p = TDateTimeParts{};  // out of the calendar's range: an all-zero stamp
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4d.%.2d.%.2d/%.2d:%.2d:%.2d:%.3d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second, p.MilliSecond);
  return buf;
}

bool TryStampStrToDateTime(std::string_view S, TDateTime& DT) {
  const size_t len = S.size();
  if (len != 10 && len != 19 && len != 23) return false;
  if (len > 10 && S[10] != '/') return false;
  // Fields the text does not reach stay 0, so a 10-character stamp means midnight and a
  // 19-character one the full second.
  TDateTimeParts p;
  // Positions count from 1, unlike the index in S[10]: in "2024.03.05" the month starts at 6 and
  // the day at 9.
  if (!TryDigitsToInt(S, 1, 4, p.Year) || !TryDigitsToInt(S, 6, 2, p.Month) || !TryDigitsToInt(S, 9, 2, p.Day))
    return false;
  if (len >= 19 && (!TryDigitsToInt(S, 12, 2, p.Hour) || !TryDigitsToInt(S, 15, 2, p.Minute) ||
                    !TryDigitsToInt(S, 18, 2, p.Second)))
    return false;
  if (len == 23 && !TryDigitsToInt(S, 21, 3, p.MilliSecond)) return false;
  return TDateTime::TryEncode(p, DT);
}

TDateTime StampStrToDateTimeDef(std::string_view S, TDateTime Default) {
  TDateTime dt;
  return TryStampStrToDateTime(S, dt) ? dt : Default;
}

std::string DurationMsToStr(std::int64_t Ms) {
  // Truncating division, so a negative count gives negative fields rather than a wrapped day.
  const std::int64_t days = Ms / TDateTime::MsPerDay;
  // Each remainder keeps the sign of Ms: -1500 gives "0/ 0:00:-01:-500".
  const int hours = static_cast<int>((Ms / TDateTime::MsPerHour) % 24);
  const int minutes = static_cast<int>((Ms / TDateTime::MsPerMinute) % 60);
  const int seconds = static_cast<int>((Ms / TDateTime::MsPerSecond) % 60);
  const int ms = static_cast<int>(Ms % 1000);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%" PRId64 "/%2d:%.2d:%.2d:%.3d", days, hours, minutes, seconds, ms);
  return buf;
}
