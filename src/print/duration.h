// The two ways the program writes a span of time: in words for reports read
// by people ("1 day 2 hours"), and the compact form of the run reports
// ("1h2m3.5s").
#pragma once

#include <cstdint>
#include <string>

#include "core/time.h"

namespace qx::print {

// Nanoseconds in a second, a minute and an hour.
inline constexpr int64_t kSecond = 1'000'000'000;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;

// The span in words: days, hours, minutes and seconds, each unit left out when
// its amount is 0 ("1 day 2 hours 3 minutes 4 seconds", "1 minute"). Amounts
// are truncated toward zero and keep the sign of the span ("-1 days"); a span
// under one second gives empty text.
std::string Duration(qx::Duration d);

// The compact form: "4m5s", "1h0m0s", "72h3m0.5s", "2.5s"; below one second in
// ms, µs or ns ("1.5ms", "12ns"); "0s" for zero; a leading "-" when negative.
// Hours are never folded into days.
std::string durationText(qx::Duration d);

// d rounded to the nearest multiple of unit, halfway values away from zero.
// A unit of zero or less leaves d unchanged; a result beyond the range of
// Duration saturates at its largest or smallest value.
qx::Duration roundDuration(qx::Duration d, qx::Duration unit);

}  // namespace qx::print
