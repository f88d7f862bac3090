#pragma once
// TDateTime: a local date and time, exact to the millisecond.
//
// The value is a signed count of milliseconds since 1899-12-30 00:00:00.000 local time, so the
// zero value is the classic "no date" and day counts match the fractional-day date values that
// stored files and peers may carry (see FromDays/ToDays). Local time has no zone attached: the
// conversions to and from the system clock and time_t go through the machine's time zone.
// Components are valid for years 1 to 9999; arithmetic outside that range is defined but
// Decode then fails.
#include <chrono>
#include <compare>
#include <cstdint>
#include <ctime>

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

class TDateTime {
 public:
  static constexpr std::int64_t MsPerSecond = 1000;
  static constexpr std::int64_t MsPerMinute = 60 * MsPerSecond;
  static constexpr std::int64_t MsPerHour = 60 * MsPerMinute;
  static constexpr std::int64_t MsPerDay = 24 * MsPerHour;

  constexpr TDateTime() = default;
  static constexpr TDateTime FromMs(std::int64_t ms) { return TDateTime(ms); }
  // Fractional days since the epoch, rounded to the nearest millisecond.
  static TDateTime FromDays(double days);

  // False (Result untouched) unless year 1..9999, month 1..12, day within its month,
  // hour 0..23, minute and second 0..59, millisecond 0..999.
  static bool TryEncode(int year, int month, int day, int hour, int minute, int second, int ms,
                        TDateTime& Result);
  static bool TryEncode(const TDateTimeParts& parts, TDateTime& Result);
  // As TryEncode; raises EConvertError on invalid components.
  static TDateTime Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int ms = 0);
  // False when the value lies outside years 1..9999.
  bool TryDecode(TDateTimeParts& Parts) const;
  // As TryDecode; raises EConvertError outside years 1..9999.
  TDateTimeParts Decode() const;

  static TDateTime Now();
  static TDateTime FromSystemClock(std::chrono::system_clock::time_point tp);
  std::chrono::system_clock::time_point ToSystemClock() const;
  static TDateTime FromTimeT(std::time_t t);
  std::time_t ToTimeT() const;  // whole seconds, milliseconds dropped

  constexpr std::int64_t Ms() const { return FMs; }
  double ToDays() const { return static_cast<double>(FMs) / MsPerDay; }
  constexpr bool IsZero() const { return FMs == 0; }

  constexpr TDateTime AddMs(std::int64_t ms) const { return TDateTime(FMs + ms); }
  constexpr TDateTime AddDays(std::int64_t days) const { return TDateTime(FMs + days * MsPerDay); }
  // Midnight of the same day, and the milliseconds since it.
  TDateTime DateOnly() const;
  std::int64_t TimeOfDayMs() const;

  constexpr auto operator<=>(const TDateTime&) const = default;

 private:
  constexpr explicit TDateTime(std::int64_t ms) : FMs(ms) {}
  std::int64_t FMs = 0;
};

// 0 when A and B differ by less than one millisecond, -1 when A is earlier, else 1.
int CompareDateTimeMs(TDateTime A, TDateTime B);
// DT with seconds and milliseconds removed; DT itself when its date cannot be encoded again.
TDateTime TruncToMinute(TDateTime DT);
