/*
 * Converts between a millisecond count from 1899-12-30 and calendar fields, and between local time
 * and the system clock. Encoding checks the fields, turns the date into a day number and adds the
 * time of day; decoding splits the count again and then checks the year. The system clock
 * conversions go through localtime_r and mktime, so they depend on the machine's time zone.
 * Divisions that may meet values before an epoch round down, which keeps the time of day from
 * going negative.
 */
#include "foundation/DateTime.h"

#include <cmath>
#include <string>

#include "foundation/ConvertError.h"

namespace {

// Proleptic Gregorian day numbers, days relative to 1970-01-01 (H. Hinnant's civil algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // The year is taken to start on 1 March, which puts the leap day at its end; January and
  // February therefore belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The fraction gives the days before a month counted from March as 0: April (1) gives 155 / 5 =
  // 31, May (2) gives 308 / 5 = 61.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

constexpr void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. Day 1460, the leap day ending year
  // 3, gives 1459 / 365 = 3, where a plain division would give 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

constexpr std::int64_t EpochDaysFrom1970 = DaysFromCivil(1899, 12, 30);  // -25569
static_assert(EpochDaysFrom1970 == -25569);

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division cuts toward zero, so an inexact quotient of operands with different signs is one
  // too high: -1 / 86400000 gives 0 and is corrected to -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : Days[m - 1];
}

// Unchecked split of a millisecond count into calendar parts (any year).
void Split(std::int64_t ms, std::int64_t& year, TDateTimeParts& p) {
  // Rounding down keeps tod within 0 to MsPerDay - 1. A count of -1 becomes day -1 with 86399999
  // ms, that is 1899-12-29 23:59:59.999.
  const std::int64_t days = FloorDiv(ms, TDateTime::MsPerDay);
  std::int64_t tod = ms - days * TDateTime::MsPerDay;
  CivilFromDays(days + EpochDaysFrom1970, year, p.Month, p.Day);
  p.Hour = static_cast<int>(tod / TDateTime::MsPerHour);
  tod %= TDateTime::MsPerHour;
  p.Minute = static_cast<int>(tod / TDateTime::MsPerMinute);
  tod %= TDateTime::MsPerMinute;
  p.Second = static_cast<int>(tod / TDateTime::MsPerSecond);
  p.MilliSecond = static_cast<int>(tod % TDateTime::MsPerSecond);
}

}  // namespace

// llround takes halves away from zero; 1.5 days become 129600000 ms.
TDateTime TDateTime::FromDays(double days) { return TDateTime(std::llround(days * MsPerDay)); }

bool TDateTime::TryEncode(int year, int month, int day, int hour, int minute, int second, int ms,
                          TDateTime& Result) {
  // The month must be tested before DaysInMonth, which uses it as an array index unchecked.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
    return false;
  const std::int64_t days = DaysFromCivil(year, month, day) - EpochDaysFrom1970;
  Result = TDateTime(days * MsPerDay + hour * MsPerHour + minute * MsPerMinute + second * MsPerSecond + ms);
  return true;
}

bool TDateTime::TryEncode(const TDateTimeParts& p, TDateTime& Result) {
  return TryEncode(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond, Result);
}

TDateTime TDateTime::Encode(int year, int month, int day, int hour, int minute, int second, int ms) {
  TDateTime dt;
  if (!TryEncode(year, month, day, hour, minute, second, ms, dt))
    throw EConvertError("Invalid argument to date encode");
  return dt;
}

bool TDateTime::TryDecode(TDateTimeParts& Parts) const {
  std::int64_t year = 0;
  TDateTimeParts p;
  Split(FMs, year, p);
  // The fields are collected in a local, so Parts stays untouched when the year is out of range.
  if (year < 1 || year > 9999) return false;
  p.Year = static_cast<int>(year);
  Parts = p;
  return true;
}

TDateTimeParts TDateTime::Decode() const {
  TDateTimeParts p;
  if (!TryDecode(p)) throw EConvertError("Invalid argument to date decode");
  return p;
}

TDateTime TDateTime::Now() { return FromSystemClock(std::chrono::system_clock::now()); }

TDateTime TDateTime::FromSystemClock(std::chrono::system_clock::time_point tp) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  // Rounds down so that the milliseconds left over are never negative: 1 ms before 1970 is second
  // -1 plus 999 ms.
  const std::int64_t secs = FloorDiv(ms, MsPerSecond);
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Without a local time, only the whole days of the UTC count are kept and the time of day is
  // dropped.
  if (!localtime_r(&t, &tm)) return TDateTime((secs / 86400 - EpochDaysFrom1970) * MsPerDay);
  const std::int64_t days = DaysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) - EpochDaysFrom1970;
  return TDateTime(days * MsPerDay + tm.tm_hour * MsPerHour + tm.tm_min * MsPerMinute +
                   tm.tm_sec * MsPerSecond + (ms - secs * MsPerSecond));
}

std::chrono::system_clock::time_point TDateTime::ToSystemClock() const {
  std::int64_t year = 0;
  TDateTimeParts p;
  // The unchecked split is used here, so a year outside 1 to 9999 is not rejected as it is in
  // Decode.
  Split(FMs, year, p);
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  tm.tm_isdst = -1;  // let the zone rules decide
  const std::time_t t = mktime(&tm);
  // mktime counts whole seconds, so the milliseconds are added back afterwards.
  return std::chrono::system_clock::time_point(std::chrono::seconds(t)) + std::chrono::milliseconds(p.MilliSecond);
}

TDateTime TDateTime::FromTimeT(std::time_t t) {
  return FromSystemClock(std::chrono::system_clock::time_point(std::chrono::seconds(t)));
}

std::time_t TDateTime::ToTimeT() const {
  return static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(ToSystemClock().time_since_epoch()).count());
}

TDateTime TDateTime::DateOnly() const { return TDateTime(FloorDiv(FMs, MsPerDay) * MsPerDay); }

// Not negative even before the epoch: a count of -1 gives 86399999.
std::int64_t TDateTime::TimeOfDayMs() const { return FMs - FloorDiv(FMs, MsPerDay) * MsPerDay; }

int CompareDateTimeMs(TDateTime A, TDateTime B) {
  // Whole milliseconds: "less than one millisecond apart" means equal.
  return A.Ms() == B.Ms() ? 0 : (A.Ms() < B.Ms() ? -1 : 1);
}

TDateTime TruncToMinute(TDateTime DT) {
  TDateTimeParts p;
  if (!DT.TryDecode(p)) return DT;
  // Cuts rather than rounds: 14:07:59.999 becomes 14:07:00.000.
  p.Second = 0;
  p.MilliSecond = 0;
  TDateTime r;
  return TDateTime::TryEncode(p, r) ? r : DT;
}
