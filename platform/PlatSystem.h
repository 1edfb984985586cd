// System services: temporary folder, local time and its UTC offset, GUIDs and
// the seedable source of random bytes that reach output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

// $TMPDIR when set and not empty, else "/tmp"; always ends with "/".
std::u16string GetTempPath();

struct TLocalDateTime {
  int32_t Year = 0, Month = 0, Day = 0;
  int32_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  // Minutes east of UTC in force at that moment (daylight saving included).
  int32_t UtcOffsetMinutes = 0;
};

// The local date and time of a moment under the process's time zone (TZ);
// the current moment when omitted.
TLocalDateTime LocalDateTime(std::time_t Moment);
TLocalDateTime NowLocal();
// Pins the current moment that NowLocal and Now report (in the process's time
// zone), so that dates written into output are byte-stable in tests.
void FixNow(std::time_t Moment);
void UnfixNow();
// Minutes east of UTC at the moment (0 when the C library cannot tell).
int32_t LocalUtcOffsetMinutes(std::time_t Moment);
int32_t LocalUtcOffsetMinutes();
// The current local moment as days since 1899-12-30 with the time of day as
// fraction (the run-time library's date-time value).
double Now();

// The processors this process may run on: fewer than the machine has when
// it is confined to some (taskset, a container's cpuset). At least 1.
int32_t UsableProcessors();

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};
static_assert(sizeof(TGUID) == 16, "a GUID is 16 bytes");

// Fills the buffer from the system's random source (getrandom, else
// /dev/urandom). Raises plat::Exception when no source is available.
void SystemRandomBytes(void* Buffer, size_t Count);
// A version-4 GUID from the system's random source.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GUIDToString(const TGUID& Guid);

// The one source of random bytes that reach output (resource tags, file
// identifiers). Unseeded it draws from the system's random source; once
// seeded it yields a fixed sequence so that output is byte-stable in tests.
// Not for keys: security material comes from OpenSSL.
void SeedOutputRandom(uint64_t Seed);
void UnseedOutputRandom();
bool OutputRandomSeeded();
void OutputRandomBytes(void* Buffer, size_t Count);

}  // namespace plat
