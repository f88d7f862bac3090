/*
 * Checks the date type, which holds a count of milliseconds from 30 December 1899 and converts to
 * fractional days, calendar parts, time_t and the system clock. Calendar parts exist only for
 * years 1 to 9999, though arithmetic can lead outside. The stored value is local time, so the
 * conversions from and to system time depend on the process's time zone.
 */
#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "foundation/ConvertError.h"
#include "foundation/DateStamp.h"

namespace {
TDateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return TDateTime::Encode(y, mo, d, h, mi, s, ms);
}
}  // namespace

TEST(DateTime, EpochAndFractionalDays) {
  EXPECT_EQ(Dt(1899, 12, 30).Ms(), 0);
  EXPECT_TRUE(TDateTime().IsZero());
  EXPECT_EQ(Dt(1899, 12, 29).ToDays(), -1.0);
  EXPECT_EQ(Dt(1970, 1, 1).ToDays(), 25569.0);
  // The fraction is the time of day, so .5 means noon.
  EXPECT_EQ(TDateTime::FromDays(45356.5), Dt(2024, 3, 5, 12));
  EXPECT_EQ(TDateTime::FromDays(-1.0), Dt(1899, 12, 29));
}

TEST(DateTime, EncodeDecodeRoundTripsAcrossTheCalendar) {
  // Walk the whole calendar in uneven steps, so leap days, month ends and the day before the
  // epoch all occur, and check that every value decodes to what encodes it.
  const TDateTime first = Dt(1, 1, 1), last = Dt(9999, 12, 31, 23, 59, 59, 999);
  int checked = 0;
  // The step is 37 days, 1 hour, 2 minutes, 3 seconds and 17 ms, so the time of day moves along
  // with the date.
  for (std::int64_t ms = first.Ms(); ms <= last.Ms(); ms += 86400000LL * 37 + 3723017) {
    const TDateTime dt = TDateTime::FromMs(ms);
    const TDateTimeParts p = dt.Decode();
    TDateTime back;
    ASSERT_TRUE(TDateTime::TryEncode(p, back)) << ms;
    ASSERT_EQ(back, dt) << p.Year << "-" << p.Month << "-" << p.Day;
    ++checked;
  }
  // The range of about 3.65 million days gives some 98,000 steps; the bound catches a loop that
  // ended early.
  EXPECT_GT(checked, 90000);
  TDateTimeParts p;
  // One millisecond beyond either end the value still exists but can no longer be decoded.
  EXPECT_FALSE(first.AddMs(-1).TryDecode(p));
  EXPECT_FALSE(last.AddMs(1).TryDecode(p));
}

TEST(DateTime, EncodeRejectsImpossibleComponents) {
  struct Case { int y, mo, d, h, mi, s, ms; bool ok; };
  // The leap day follows the century rule: 1900 has none, 2000 has one. Every field is also tried
  // just past its limit, and 24:00 is not taken as the next midnight.
  const Case cases[] = {
      {2024, 2, 29, 0, 0, 0, 0, true},    {2023, 2, 29, 0, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, 0, false},
      {2000, 2, 29, 0, 0, 0, 0, true},    {2024, 4, 31, 0, 0, 0, 0, false}, {2024, 13, 1, 0, 0, 0, 0, false},
      {2024, 0, 1, 0, 0, 0, 0, false},    {2024, 1, 0, 0, 0, 0, 0, false},  {0, 1, 1, 0, 0, 0, 0, false},
      {10000, 1, 1, 0, 0, 0, 0, false},   {2024, 1, 1, 24, 0, 0, 0, false}, {2024, 1, 1, 0, 60, 0, 0, false},
      {2024, 1, 1, 0, 0, 60, 0, false},   {2024, 1, 1, 0, 0, 0, 1000, false}, {2024, 1, 1, 0, 0, 0, -1, false},
      {9999, 12, 31, 23, 59, 59, 999, true},
  };
  for (const Case& c : cases) {
    // The 42 ms value shows that a refused encoding leaves the output as it was; Encode throws
    // instead.
    TDateTime dt = TDateTime::FromMs(42);
    EXPECT_EQ(TDateTime::TryEncode(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, dt), c.ok) << c.y << "-" << c.mo << "-" << c.d;
    if (!c.ok) {
      EXPECT_EQ(dt.Ms(), 42);
    }
  }
  EXPECT_THROW(TDateTime::Encode(2023, 2, 29), EConvertError);
}

TEST(DateTime, ArithmeticAndDayParts) {
  const TDateTime dt = Dt(2024, 2, 28, 23, 59, 59, 999);
  EXPECT_EQ(dt.AddMs(1), Dt(2024, 2, 29));
  EXPECT_EQ(dt.AddDays(2), Dt(2024, 3, 1, 23, 59, 59, 999));
  EXPECT_EQ(dt.DateOnly(), Dt(2024, 2, 28));
  EXPECT_EQ(dt.TimeOfDayMs(), 86399999);
  // Before the epoch the day still starts at midnight.
  const TDateTime old = Dt(1899, 12, 29, 6);
  // This value is -18 hours. Rounding toward zero would put it on 30 December, so the day has to
  // be rounded down, leaving 6 hours as the time of day.
  EXPECT_EQ(old.DateOnly(), Dt(1899, 12, 29));
  EXPECT_EQ(old.TimeOfDayMs(), 6 * 3600000);
  EXPECT_EQ(old.Decode().Hour, 6);
  EXPECT_LT(old, dt);
  EXPECT_EQ(TruncToMinute(Dt(2024, 3, 5, 14, 7, 9, 123)), Dt(2024, 3, 5, 14, 7));
  const TDateTime outside = Dt(1, 1, 1).AddMs(-5);
  // A value that cannot be decoded comes back unchanged, with no exception.
  EXPECT_EQ(TruncToMinute(outside), outside);
}

TEST(DateTime, CompareDateTimeMs) {
  const TDateTime a = Dt(2024, 3, 5, 14, 7, 9, 123);
  EXPECT_EQ(CompareDateTimeMs(a, a), 0);
  EXPECT_EQ(CompareDateTimeMs(a, a.AddMs(1)), -1);
  EXPECT_EQ(CompareDateTimeMs(a.AddMs(1), a), 1);
  // Fractional-day values 0.9 ms apart meet at the same millisecond.
  const double days = a.ToDays();
  // This holds only if FromDays rounds to the nearest millisecond; cutting off the fraction would
  // put the second value one millisecond lower.
  EXPECT_EQ(CompareDateTimeMs(TDateTime::FromDays(days + 0.4 / 86400000.0), TDateTime::FromDays(days - 0.5 / 86400000.0)), 0);
}

TEST(DateTime, SystemClockAndTimeTInLocalTime) {
  // A zone with daylight saving shows that local components are what is stored.
  const char* oldTz = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv; after that oldTz
  // only tells whether the variable was set.
  const std::string saved = oldTz ? oldTz : "";
  // The zone applies to the whole process, and tzset makes the C library read it again. The checks
  // below use EXPECT, so a failure does not skip restoring it.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const std::time_t summer = 1720000000;  // 2024-07-03 09:46:40 UTC
  // Summer time is two hours ahead of UTC here, winter time one hour.
  EXPECT_EQ(TDateTime::FromTimeT(summer), Dt(2024, 7, 3, 11, 46, 40));
  EXPECT_EQ(Dt(2024, 7, 3, 11, 46, 40).ToTimeT(), summer);
  const std::time_t winter = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(TDateTime::FromTimeT(winter), Dt(2023, 11, 14, 23, 13, 20));
  const auto tp = std::chrono::system_clock::from_time_t(summer) + std::chrono::milliseconds(789);
  EXPECT_EQ(TDateTime::FromSystemClock(tp), Dt(2024, 7, 3, 11, 46, 40, 789));
  EXPECT_EQ(TDateTime::FromSystemClock(tp).ToSystemClock(), tp);
  // Before 1970 the milliseconds still count forward within the second.
  const auto before = std::chrono::system_clock::from_time_t(-1) + std::chrono::milliseconds(250);
  // The moment is 0.75 s before the epoch, 23:59:59.250 UTC, one hour later in local time.
  // Rounding the seconds toward zero would give a negative millisecond part.
  EXPECT_EQ(TDateTime::FromSystemClock(before), Dt(1970, 1, 1, 0, 59, 59, 250));
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(DateTime, NowFollowsTheClock) {
  const TDateTime before = TDateTime::FromSystemClock(std::chrono::system_clock::now());
  const TDateTime now = TDateTime::Now();
  EXPECT_LE(before, now);
  // Five seconds leave room for a slow machine and still reveal a wrong zone or epoch.
  EXPECT_LT(now.Ms() - before.Ms(), 5000);
}
