// Instants with the zone they were read or made in, the way the services and
// operators see them: RFC 3339 on the wire, minute forms on the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qx {

// A signed span of time in nanoseconds.
using Duration = std::chrono::nanoseconds;

// Calendar fields of a time in its own zone.
struct Civil {
  int year = 1;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanos = 0;
  int weekday = 1;  // 0 = Sunday
};

struct Time {
  // Seconds of 0001-01-01T00:00:00Z relative to the Unix epoch: the zero time.
  static constexpr int64_t kZeroUnix = -62135596800;

  int64_t unix = kZeroUnix;  // whole seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;         // 0..999,999,999
  int32_t offset = 0;        // seconds east of UTC of the zone this time is shown in
  std::string zone;          // abbreviation of that zone; empty with offset 0 means UTC

  bool isZero() const { return unix == kZeroUnix && nanos == 0; }

  static Time fromUnix(int64_t seconds, int32_t nanos = 0);  // in UTC
  static Time now();                                         // in the machine's local zone
  static Time nowUTC();

  Time utc() const;    // same instant, shown in UTC
  Time local() const;  // same instant, shown in the machine's local zone

  Civil civil() const;  // fields in this time's own zone

  Time add(Duration d) const;
  Duration sub(const Time& earlier) const;  // this - earlier, saturating at the int64 range
  // Calendar arithmetic in this time's own zone; out-of-range days roll over
  // (April 30 minus two months is March 2 in a non-leap year).
  Time addDate(int years, int months, int days) const;

  // Abbreviation shown for the zone: "UTC" for UTC, the zone's own name when
  // known, else the offset as "+0200".
  std::string zoneName() const;

  // 2006-01-02T15:04:05Z07:00 (no fractional seconds).
  std::string rfc3339() const;
  // 2006-01-02T15:04:05.999999999Z07:00 (fraction only as long as needed).
  std::string rfc3339Nano() const;
  // 2006-01-02T15:04 in this time's own zone.
  std::string minuteForm() const;
  // 2006-01-02 @ 15:04 MST
  std::string historyForm() const;

  friend bool operator==(const Time& a, const Time& b) { return a.unix == b.unix && a.nanos == b.nanos; }
  friend auto operator<=>(const Time& a, const Time& b) {
    if (a.unix != b.unix) return a.unix <=> b.unix;
    return a.nanos <=> b.nanos;
  }
};

// RFC 3339 with optional fractional seconds, "Z" or a numeric offset. The result
// keeps the offset it was written with.
Result<Time> parseRFC3339(std::string_view text);

// 2006-01-02T15:04, read as UTC.
Result<Time> parseMinuteForm(std::string_view text);

}  // namespace qx
