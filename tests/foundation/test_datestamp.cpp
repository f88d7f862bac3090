/*
 * Checks the fixed-width text form of dates used for stamps, in both directions, and the text form
 * of durations. Reading accepts a date alone, with seconds or with milliseconds, and reports
 * failure without touching the output.
 */
#include "foundation/DateStamp.h"

#include <gtest/gtest.h>

TEST(DateStamp, WritesAllSevenFields) {
  EXPECT_EQ(DateTimeToStampStr(TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123)), "2024.03.05/14:07:09:123");
  EXPECT_EQ(DateTimeToStampStr(TDateTime::Encode(1, 1, 1)), "0001.01.01/00:00:00:000");
  EXPECT_EQ(DateTimeToStampStr(TDateTime::Encode(9999, 12, 31, 23, 59, 59, 999)), "9999.12.31/23:59:59:999");
}

TEST(DateStamp, ReadsTheThreeLengths) {
  struct Case { const char* text; bool ok; TDateTime want; };
  // Only lengths of 10, 19 and 23 characters are accepted. Each field must consist of digits and
  // be in range, while the separators, apart from the slash, are not checked.
  const Case cases[] = {
      {"2024.03.05", true, TDateTime::Encode(2024, 3, 5)},
      {"2024.03.05/14:07:09", true, TDateTime::Encode(2024, 3, 5, 14, 7, 9)},
      {"2024.03.05/14:07:09:123", true, TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123)},
      {"2024-03-05/14-07-09", true, TDateTime::Encode(2024, 3, 5, 14, 7, 9)},  // other separators pass
      {"2024.03.05 14:07:09", false, {}},      // the 11th character must be "/"
      {"2024.02.30", false, {}},               // no such day
      {"2024.03.05/24:00:00", false, {}},
      {"2024.03.05/14:07:09:1", false, {}},    // 21 characters
      {"2024.03.05/14:07:09:", false, {}},     // 20 characters
      {"2024.03.5/14:07:09:123", false, {}},
      {"2024.0x.05", false, {}},
      {"+024.03.05", false, {}},               // no signs in fields
      {"0000.01.01", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // The 7 ms value marks the output, so a failed parse that wrote to it would be noticed; it
    // also serves as the default below.
    TDateTime dt = TDateTime::FromMs(7);
    EXPECT_EQ(TryStampStrToDateTime(c.text, dt), c.ok) << c.text;
    EXPECT_EQ(dt, c.ok ? c.want : TDateTime::FromMs(7)) << c.text;
    EXPECT_EQ(StampStrToDateTimeDef(c.text, TDateTime::FromMs(7)), c.ok ? c.want : TDateTime::FromMs(7)) << c.text;
  }
}

TEST(DateStamp, WriteAndReadAreInverseToTheMillisecond) {
  // The step of 101 days plus 20 minutes, 34.567 seconds shifts every field, so the walk meets
  // many different combinations.
  for (std::int64_t ms = TDateTime::Encode(1, 1, 1).Ms(); ms < TDateTime::Encode(9999, 12, 31).Ms();
       ms += 86400000LL * 101 + 1234567) {
    const TDateTime dt = TDateTime::FromMs(ms);
    TDateTime back;
    ASSERT_TRUE(TryStampStrToDateTime(DateTimeToStampStr(dt), back)) << DateTimeToStampStr(dt);
    ASSERT_EQ(back, dt) << DateTimeToStampStr(dt);
  }
}

TEST(DateStamp, Durations) {
  struct Case { std::int64_t ms; const char* text; };
  // Hours are padded with a space, the smaller fields with zeros. 90061001 ms is one day, one
  // hour, one minute, one second and one millisecond.
  const Case cases[] = {
      {0, "0/ 0:00:00:000"},
      {90061001, "1/ 1:01:01:001"},
      {86399999, "0/23:59:59:999"},
      {86400000LL * 400 + 10 * 3600000LL, "400/10:00:00:000"},
      {86400000LL * 3000000000LL, "3000000000/ 0:00:00:000"},  // beyond 32-bit days, not wrapped
  };
  for (const Case& c : cases) EXPECT_EQ(DurationMsToStr(c.ms), c.text) << c.ms;
}
