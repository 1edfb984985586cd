// Date-time decoding and pattern formatting.
#include "platform/PlatDateTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace plat {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Pads with zeros to at least Digits characters and never cuts: Num(7, 2) gives "07", Num(123, 2)
// gives "123".
std::string Num(int32_t V, int32_t Digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", Digits, V);
  return buf;
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t Z, int32_t& Y, int32_t& M, int32_t& D) {
  // Counts from 0000-03-01 instead, so that a leap day falls at the end of a counted year. Z = 0
  // becomes 719468: era 4, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  Z += 719468;
  // An era is 400 years, 146097 days. Division truncates toward zero, so negative days are biased
  // first to round down and keep doe non-negative.
  const int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t doe = Z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  D = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  M = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  Y = static_cast<int32_t>(yoe + era * 400 + (M <= 2 ? 1 : 0));
}

// Only S is folded to lower case, so P must be given in lower case. An S that ends early does not
// match.
bool StartsNoCase(const std::string& S, size_t At, const char* P) {
  for (size_t k = 0; P[k]; ++k)
    if (At + k >= S.size() || std::tolower(static_cast<unsigned char>(S[At + k])) != P[k]) return false;
  return true;
}

}  // namespace

TLocalDateTime DecodeDateTime(double DateTime) {
  TLocalDateTime r;
  // The limit also keeps the integer conversions below in range.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 3e6) return r;
  // Milliseconds since 1899-12-30; negative values count the time of day
  // forward from the day's start, as the run-time library does.
  const double day = std::trunc(DateTime);
  // For -1.25, day is -1 and ms is 21600000, which gives 06:00 on 1899-12-29.
  const int64_t ms = std::llround(std::fabs(DateTime - day) * 86400000.0);
  // Rounding can produce a full 86400000 ms; the quotient then carries into the next day, so the
  // hour never becomes 24.
  int64_t days = static_cast<int64_t>(day) + ms / 86400000;
  const int64_t rest = ms % 86400000;
  // 25569 is the number of days from 1899-12-30 to 1970-01-01.
  CivilFromDays(days - 25569, r.Year, r.Month, r.Day);
  r.Hour = static_cast<int32_t>(rest / 3600000);
  r.Minute = static_cast<int32_t>(rest / 60000 % 60);
  r.Second = static_cast<int32_t>(rest / 1000 % 60);
  r.Millisecond = static_cast<int32_t>(rest % 1000);
  return r;
}

// Walks the pattern by runs of one letter, ignoring case; the run length picks the form. For 5
// March, "d/m" gives "5/3" and "dd mmm" gives "05 Mar".
std::string FormatDateTime(const std::string& Format, double DateTime) {
  const TLocalDateTime t = DecodeDateTime(DateTime);
  const int64_t days = static_cast<int64_t>(std::trunc(DateTime));
  // The inner remainder can be negative, hence the added 7: day 0 gives -1, then 6, the index of
  // Saturday.
  const int32_t weekday = static_cast<int32_t>(((days - 1) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
  // 12-hour clock when the pattern has an am/pm marker.
  const bool twelve = Format.find("am/pm") != std::string::npos || Format.find("AM/PM") != std::string::npos ||
                      Format.find("a/p") != std::string::npos || Format.find("A/P") != std::string::npos;
  std::string out;
  // Tells minutes from months: set after an hour field, it makes the "mm" of "hh:mm" minutes,
  // while in "yyyy-mm" it is the month.
  bool afterHour = false;
  for (size_t i = 0; i < Format.size();) {
    const char c = Format[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < Format.size() && std::tolower(static_cast<unsigned char>(Format[i + run])) == lc) ++run;
    // Quoted text is copied without its quotes; if the closing quote is missing, the rest of the
    // pattern is taken literally.
    if (c == '\'' || c == '"') {
      const size_t end = Format.find(c, i + 1);
      out += Format.substr(i + 1, (end == std::string::npos ? Format.size() : end) - i - 1);
      i = end == std::string::npos ? Format.size() : end + 1;
      continue;
    }
    // Markers must be matched before the switch, which would copy the "a" and read the "m" as a
    // month or minutes. The case of the first letter sets the case of the output.
    if (StartsNoCase(Format, i, "am/pm")) {
      if (std::isupper(static_cast<unsigned char>(c))) out += t.Hour < 12 ? "AM" : "PM";
      else out += t.Hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    if (StartsNoCase(Format, i, "a/p")) {
      out += std::isupper(static_cast<unsigned char>(c)) ? (t.Hour < 12 ? "A" : "P") : (t.Hour < 12 ? "a" : "p");
      i += 3;
      continue;
    }
    // On the 12-hour clock, hours 0 and 12 both show as 12, and 13 shows as 1.
    const int32_t hour = twelve ? (t.Hour % 12 == 0 ? 12 : t.Hour % 12) : t.Hour;
    bool wasHour = false;
    switch (lc) {
      case 'y': out += run <= 2 ? Num(t.Year % 100, 2) : Num(t.Year, 4); break;
      case 'm':
        // Three or more letters give a month name even after an hour.
        if (afterHour && run <= 2) out += Num(t.Minute, run == 1 ? 1 : 2);
        else if (run == 1) out += Num(t.Month, 1);
        else if (run == 2) out += Num(t.Month, 2);
        else if (run == 3) out += std::string(kMonths[t.Month - 1]).substr(0, 3);
        else out += kMonths[t.Month - 1];
        break;
      case 'd':
        if (run == 1) out += Num(t.Day, 1);
        else if (run == 2) out += Num(t.Day, 2);
        else if (run == 3) out += std::string(kDays[weekday]).substr(0, 3);
        else out += kDays[weekday];
        break;
      case 'h':
        out += Num(hour, run == 1 ? 1 : 2);
        wasHour = true;
        break;
      case 'n': out += Num(t.Minute, run == 1 ? 1 : 2); break;
      case 's': out += Num(t.Second, run == 1 ? 1 : 2); break;
      case 'z': out += Num(t.Millisecond, run == 1 ? 1 : 3); break;
      default:
        out.append(run, c);
        // Separators and blanks keep an hour's "m" as minutes.
        if (c == ':' || c == ' ') wasHour = afterHour;
        break;
    }
    // Any other field or separator clears the flag, so in "hh:nn mm" the last run is the month.
    afterHour = wasHour;
    i += run;
  }
  return out;
}

}  // namespace plat
