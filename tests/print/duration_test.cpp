#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "print/duration.h"

namespace qx::print {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(DurationWords, Table) {
  const struct {
    qx::Duration d;
    std::string want;
  } cases[] = {
      {nanoseconds(0), ""},
      {milliseconds(500), ""},
      {milliseconds(999), ""},
      {seconds(1), "1 second"},
      {milliseconds(1500), "1 second"},
      {seconds(59), "59 seconds"},
      {seconds(60), "1 minute"},
      {seconds(90), "1 minute 30 seconds"},
      {seconds(3600), "1 hour"},
      {seconds(7200), "2 hours"},
      {seconds(3661), "1 hour 1 minute 1 second"},
      {seconds(86400), "1 day"},
      {hours(25), "1 day 1 hour"},
      {seconds(93784), "1 day 2 hours 3 minutes 4 seconds"},
      {hours(48) + seconds(1), "2 days 1 second"},
      {hours(24 * 400), "400 days"},
      // Negative amounts keep their sign, and only exactly 1 drops the "s".
      {-seconds(90), "-1 minutes -30 seconds"},
      {-hours(24), "-1 days"},
      {-milliseconds(500), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration(c.d), c.want) << c.d.count() << "ns";
}

TEST(DurationText, Table) {
  const struct {
    int64_t ns;
    std::string want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {12, "12ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {1'500, "1.5µs"},
      {999'999, "999.999µs"},
      {1'000'000, "1ms"},
      {1'500'000, "1.5ms"},
      {1'234'567, "1.234567ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {2'500'000'000, "2.5s"},
      {1'000'000'001, "1.000000001s"},
      {60'000'000'000, "1m0s"},
      {245'000'000'000, "4m5s"},
      {3'600'000'000'000, "1h0m0s"},
      {(72 * 3600 + 3 * 60) * 1'000'000'000LL + 500'000'000, "72h3m0.5s"},
      {-1'500'000, "-1.5ms"},
      {-245'000'000'000, "-4m5s"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(nanoseconds(c.ns)), c.want) << c.ns << "ns";
}

TEST(RoundDuration, Table) {
  const struct {
    qx::Duration d, unit, want;
  } cases[] = {
      {milliseconds(1499), seconds(1), seconds(1)},
      {milliseconds(1500), seconds(1), seconds(2)},  // half away from zero
      {milliseconds(2500), seconds(1), seconds(3)},
      {milliseconds(-1500), seconds(1), seconds(-2)},
      {milliseconds(-1499), seconds(1), seconds(-1)},
      {seconds(90), minutes(1), minutes(2)},
      {seconds(89), minutes(1), minutes(1)},
      {seconds(7), seconds(0), seconds(7)},  // no unit: unchanged
      {seconds(7), seconds(-1), seconds(7)},
      {nanoseconds(5), nanoseconds(1), nanoseconds(5)},
      // Rounding past the range saturates instead of wrapping around.
      {nanoseconds(kMax), hours(1), nanoseconds(kMax)},
      {nanoseconds(kMin), hours(1), nanoseconds(kMin)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundDuration(c.d, c.unit), c.want) << c.d.count() << "ns by " << c.unit.count() << "ns";
  }
}

}  // namespace
}  // namespace qx::print
