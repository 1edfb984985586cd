/*
 * Checks the platform layer's temporary folder, time, GUIDs, random bytes, processor count and MD5
 * against known values. Several tests change state that outlives a call: environment variables,
 * the fixed clock, the random seed and the processor affinity. Each puts it back before it ends,
 * so later tests in the same process start from the usual state. Environment changes go through a
 * scope guard, which also makes the C library reread the time zone.
 */
#include "platform/PlatSystem.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "platform/PlatCrypto.h"

using namespace plat;

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. The flag
    // tells a variable set to empty from one that was unset.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    // localtime_r need not reread TZ by itself, so a new zone is applied here and again on
    // restoring.
    tzset();
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
    tzset();
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace

TEST(System, TempPathEndsWithSlash) {
  {
    ScopedEnv e("TMPDIR", "/var/tmp");
    EXPECT_EQ(GetTempPath(), u"/var/tmp/");
  }
  {
    ScopedEnv e("TMPDIR", "");
    EXPECT_EQ(GetTempPath(), u"/tmp/");
  }
  {
    ScopedEnv e("TMPDIR", nullptr);
    EXPECT_EQ(GetTempPath(), u"/tmp/");
  }
}

TEST(System, LocalTimeAndUtcOffsetFollowTheZone) {
  const std::time_t moment = 1706702400;  // 2024-01-31 12:00:00 UTC
  struct Case {
    const char* tz;
    int32_t offset;
    int32_t hour;
  };
  // POSIX zone strings count hours west of UTC as positive, so the signs flip: IST-5:30 is 330
  // minutes ahead, and 12:00 UTC becomes 17:30, hour 17.
  const Case cases[] = {
      {"UTC0", 0, 12},
      {"EST5", -300, 7},
      {"CET-1", 60, 13},
      {"IST-5:30", 330, 17},
      {"EST5EDT,M3.2.0,M11.1.0", -300, 7},  // winter: standard time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedEnv e("TZ", c.tz);
    const TLocalDateTime t = LocalDateTime(moment);
    EXPECT_EQ(t.UtcOffsetMinutes, c.offset);
    EXPECT_EQ(LocalUtcOffsetMinutes(moment), c.offset);
    EXPECT_EQ(t.Year, 2024);
    EXPECT_EQ(t.Month, 1);
    EXPECT_EQ(t.Day, 31);
    EXPECT_EQ(t.Hour, c.hour);
  }
  ScopedEnv e("TZ", "EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(LocalUtcOffsetMinutes(1720000000), -240);  // July: daylight time
}

TEST(System, NowIsADaysSince1899Value) {
  ScopedEnv e("TZ", "UTC0");
  // 25569 is the number of days from 1899-12-30 to 1970-01-01; the tolerance below is five
  // seconds.
  const double expected = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
  EXPECT_NEAR(Now(), expected, 5.0 / 86400.0);
}

TEST(System, FixedClock) {
  ScopedEnv e("TZ", "EST5");
  FixNow(1706702400);  // 2024-01-31 12:00:00 UTC
  const TLocalDateTime t = NowLocal();
  const double now = Now();
  UnfixNow();
  EXPECT_EQ(t.Hour, 7);
  EXPECT_EQ(t.UtcOffsetMinutes, -300);
  // 1706702400 / 86400 + 25569 = 45322.5 in UTC; five hours less gives 07:00 on day 45322.
  EXPECT_DOUBLE_EQ(now, 45322.0 + 7.0 / 24.0);  // 2024-01-31 07:00 local
  EXPECT_EQ(NowLocal().Year, LocalDateTime(std::time(nullptr)).Year);
}

TEST(System, GuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const TGUID g = CreateGUID();
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    const std::string s = GUIDToString(g);
    // 32 hex digits, four hyphens and two braces.
    ASSERT_EQ(s.size(), 38u);
    EXPECT_EQ(s.front(), '{');
    EXPECT_EQ(s[9], '-');
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(System, SeededOutputRandomIsReproducible) {
  unsigned char a[13], b[13];
  SeedOutputRandom(42);
  EXPECT_TRUE(OutputRandomSeeded());
  OutputRandomBytes(a, sizeof a);
  SeedOutputRandom(42);
  OutputRandomBytes(b, sizeof b);
  EXPECT_EQ(std::string(a, a + 13), std::string(b, b + 13));
  // Drawn without reseeding, so the sequence moves on and must differ.
  OutputRandomBytes(b, sizeof b);
  EXPECT_NE(std::string(a, a + 13), std::string(b, b + 13));
  UnseedOutputRandom();
  EXPECT_FALSE(OutputRandomSeeded());
}

TEST(System, UsableProcessorsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&all));
  // Confined to one processor (as under taskset -c N), one is usable.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Pid 0 means the calling thread. The count is stored so the full mask is back before the
  // comparison.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int32_t confined = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(confined, 1);
}

TEST(Crypto, Md5KnownDigests) {
  EXPECT_EQ(MD5HexLower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5HexLower("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Input split across updates must give the one-call digest.
  TMD5 md;
  md.Update("a");
  md.Update("bc");
  const TMD5Digest d = md.Final();
  EXPECT_EQ(HexLower(d.data(), d.size()), "900150983cd24fb0d6963f7d28e17f72");
}
