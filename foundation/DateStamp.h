#pragma once
// The date-time stamp text shared by every file of the program, and the duration text.
//
// Stamp: "yyyy.mm.dd/hh:nn:ss:zzz" (23 characters) of a local date-time, e.g.
// 2024.03.05/14:07:09:123. Readers also take the first 10 (the date) or 19 (to the second).
// Duration: "d/hh:nn:ss:zzz" with the hours padded by a blank: 90061001 ms -> "1/ 1:01:01:001".
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/DateTime.h"

std::string DateTimeToStampStr(TDateTime DT);
// True for a length of 10, 19 or 23 with "/" as the 11th character (when longer than 10),
// digits in every field and a real date and time; DT is set only then. The other separators
// are not checked.
bool TryStampStrToDateTime(std::string_view S, TDateTime& DT);
TDateTime StampStrToDateTimeDef(std::string_view S, TDateTime Default);
std::string DurationMsToStr(std::int64_t Ms);
