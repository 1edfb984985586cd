// Date-time values of the run-time library (days since 1899-12-30, time of
// day as the fraction) and their formatting by a pattern.
#pragma once

#include <string>

#include "platform/PlatSystem.h"

namespace plat {

// The calendar fields of a date-time value (UtcOffsetMinutes stays 0).
TLocalDateTime DecodeDateTime(double DateTime);

// Formats by the run-time library's pattern letters: y (yy, yyyy), m (m, mm,
// mmm, mmmm; minutes right after an hour), d (d, dd, ddd, dddd), h, hh, n,
// nn, s, ss, z, zzz, am/pm and a/p (12-hour clock), "/" and ":" as the date
// and time separators, and text in single or double quotes taken as it
// stands. Any other character is copied. English month and day names.
std::string FormatDateTime(const std::string& Format, double DateTime);

}  // namespace plat
