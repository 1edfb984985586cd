// Date-time values: decoding and formatting by pattern.
#include <gtest/gtest.h>

#include "platform/PlatDateTime.h"

using namespace plat;

namespace {

TEST(DateTime, PatternsFormatTheDecodedFields) {
  // 2024-03-05 14:07:09.042: 45356 days after 1899-12-30.
  const double t = 45356 + (14 * 3600 + 7 * 60 + 9.042) / 86400;
  const TLocalDateTime d = DecodeDateTime(t);
  EXPECT_EQ(d.Year, 2024);
  EXPECT_EQ(d.Month, 3);
  EXPECT_EQ(d.Day, 5);
  // The time of day is a binary fraction of a day and seldom exact, so a decoder that cut off
  // instead of rounding could give 41 here.
  EXPECT_EQ(d.Millisecond, 42);
  const struct {
    const char* format;
    const char* out;
  } cases[] = {
      {"dd/mm/yyyy", "05/03/2024"},
      {"d/m/yy", "5/3/24"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.042"},
      {"hh:mm", "14:07"},  // m after an hour is the minute
      {"h:mm am/pm", "2:07 pm"},
      {"h AM/PM", "2 PM"},
      {"ddd d mmm", "Tue 5 Mar"},
      {"dddd, mmmm", "Tuesday, March"},
      {"'on' dd \"at\" hh", "on 05 at 14"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.out) << c.format;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 0), "1899-12-30");
  // The whole part counts days back from 1899-12-30 and the fraction still runs forward within the
  // day: -1.25 is one day back, then 0.25 * 24 = 6 hours.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh", -1.25), "1899-12-29 06");
}

}  // namespace
