/*
 * Supplies the system services the platform layer needs: local time, random bytes, GUIDs, a
 * temporary folder and a processor count. Two pieces of global state, each under its own mutex,
 * let a caller replace the real source with a repeatable one: a fixed moment for NowLocal, and
 * through it Now, and a seeded generator for OutputRandomBytes. CreateGUID takes its bytes from
 * SystemRandomBytes directly, so seeding does not make its results repeatable.
 */
#include "platform/PlatSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>


#include "platform/PlatExceptions.h"
#include "platform/PlatText.h"

namespace plat {

std::u16string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so path has at least one character when back() is called.
  std::string path = (dir && *dir) ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return Utf8ToUtf16(path);
}

TLocalDateTime LocalDateTime(std::time_t Moment) {
  TLocalDateTime r;
  std::tm tm{};
  if (!localtime_r(&Moment, &tm)) return r;
  r.Year = tm.tm_year + 1900;
  r.Month = tm.tm_mon + 1;
  r.Day = tm.tm_mday;
  r.Hour = tm.tm_hour;
  r.Minute = tm.tm_min;
  r.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second shows as :59
  r.UtcOffsetMinutes = static_cast<int32_t>(tm.tm_gmtoff / 60);
  return r;
}

namespace {

std::mutex g_clockMutex;
bool g_clockFixed = false;
std::time_t g_fixedMoment = 0;

}  // namespace

void FixNow(std::time_t Moment) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clockFixed = true;
  g_fixedMoment = Moment;
}

void UnfixNow() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clockFixed = false;
}

TLocalDateTime NowLocal() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // LocalDateTime takes no lock of its own, so calling it with g_clockMutex held cannot
    // deadlock.
    if (g_clockFixed) return LocalDateTime(g_fixedMoment);
  }
  timeval tv{};
  gettimeofday(&tv, nullptr);
  TLocalDateTime r = LocalDateTime(tv.tv_sec);
  r.Millisecond = static_cast<int32_t>(tv.tv_usec / 1000);
  return r;
}

int32_t LocalUtcOffsetMinutes(std::time_t Moment) { return LocalDateTime(Moment).UtcOffsetMinutes; }

int32_t LocalUtcOffsetMinutes() { return LocalUtcOffsetMinutes(std::time(nullptr)); }

namespace {

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysSince1899(int64_t y, int64_t m, int64_t d) {
  // Days since 1970-01-01 by the usual era computation.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to round down: year -1
  // gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Years are counted from 1 March, which puts the leap day last: 1 March gives 0 and 1 January
  // gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t unixDays = era * 146097 + doe - 719468;
  // For 1970-01-01, y is 1969, era 4, yoe 369 and doe 135080, so unixDays is 0 and the result
  // 25569.
  return unixDays + 25569;  // 1899-12-30 .. 1970-01-01
}

}  // namespace

double Now() {
  const TLocalDateTime t = NowLocal();
  const double day = static_cast<double>(DaysSince1899(t.Year, t.Month, t.Day));
  const double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Millisecond;
  // The time is the fraction of the day: 18:00 adds 0.75.
  return day + ms / 86400000.0;
}

void SystemRandomBytes(void* Buffer, size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = getrandom(p + done, Count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Other failures fall through to /dev/urandom, which fills only the bytes after done.
    break;
  }
  if (done == Count) return;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception("No system random source");
  while (done < Count) {
    const ssize_t n = ::read(fd, p + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != Count) throw Exception("No system random source");
}

TGUID CreateGUID() {
  TGUID g;
  SystemRandomBytes(&g, sizeof g);
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string GUIDToString(const TGUID& Guid) {
  // The text takes 38 characters and a terminating null.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Guid.D1,
                Guid.D2, Guid.D3, Guid.D4[0], Guid.D4[1], Guid.D4[2], Guid.D4[3], Guid.D4[4],
                Guid.D4[5], Guid.D4[6], Guid.D4[7]);
  return buf;
}

namespace {

std::mutex g_outputMutex;
bool g_seeded = false;
uint64_t g_state = 0;

// SplitMix64: small, fast and good enough for reproducible identifiers.
uint64_t NextSplitMix() {
  // Callers must hold g_outputMutex, since this advances g_state.
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

void SeedOutputRandom(uint64_t Seed) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_seeded = true;
  g_state = Seed;
}

void UnseedOutputRandom() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_seeded = false;
}

bool OutputRandomSeeded() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  return g_seeded;
}

void OutputRandomBytes(void* Buffer, size_t Count) {
  {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_seeded) {
      auto* p = static_cast<unsigned char*>(Buffer);
      // Each call starts on a fresh 64-bit value and drops unused bytes: 10 bytes consume two
      // values, so splitting a request differently changes the output.
      for (size_t i = 0; i < Count; i += 8) {
        uint64_t v = NextSplitMix();
        for (size_t k = 0; k < 8 && i + k < Count; ++k, v >>= 8) p[i + k] = static_cast<unsigned char>(v);
      }
      return;
    }
  }
  SystemRandomBytes(Buffer, Count);
}

int32_t UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
  return std::max<int32_t>(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

}  // namespace plat
