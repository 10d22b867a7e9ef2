// Relative-time phrases at every boundary of their table, and the Time
// helper's full text. Times are built against a fixed "now".
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/time.h"
#include "print/time.h"

namespace qx::print {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Durations in whole days. Each boundary in the table sits next to the value just before it, so
// moving any threshold by one changes a phrase.
constexpr auto days(int n) { return hours(24 * n); }

// A fixed now keeps every expected phrase independent of the clock the tests run under.
const qx::Time kNow = qx::Time::fromUnix(1'700'000'000);  // 2023-11-14T22:13:20Z

// Within each unit the count is truncated, not rounded: 999 ms is still "now", 1999 ms is "1
// second ago", 59.9 s is "59 seconds ago" and 47 hours is "1 day ago".
TEST(RelativeTime, PhraseTable) {
  const struct {
    qx::Duration ago;
    std::string want;
  } cases[] = {
      {seconds(0), "now"},
      {milliseconds(999), "now"},
      {seconds(1), "1 second ago"},
      {milliseconds(1999), "1 second ago"},
      {seconds(2), "2 seconds ago"},
      {milliseconds(59'900), "59 seconds ago"},
      {minutes(1), "1 minute ago"},
      {seconds(90), "1 minute ago"},
      {seconds(119), "1 minute ago"},
      {minutes(2), "2 minutes ago"},
      {minutes(59) + seconds(59), "59 minutes ago"},
      {hours(1), "1 hour ago"},
      {minutes(119), "1 hour ago"},
      {hours(2), "2 hours ago"},
      {hours(23) + minutes(59), "23 hours ago"},
      {days(1), "1 day ago"},
      {hours(47), "1 day ago"},
      {days(2), "2 days ago"},
      {days(7) - seconds(1), "6 days ago"},
      {days(7), "1 week ago"},
      {days(13), "1 week ago"},
      {days(14), "2 weeks ago"},
      {days(29), "4 weeks ago"},
      {days(30), "1 month ago"},
      {days(59), "1 month ago"},
      {days(60), "2 months ago"},
      {days(359), "11 months ago"},
      {days(360), "1 year ago"},
      {days(539), "1 year ago"},
      {days(540), "2 years ago"},
      {days(719), "2 years ago"},
      {days(720), "2 years ago"},
      {days(1080), "3 years ago"},
      {days(13'319), "36 years ago"},
      {days(13'320), "a long while ago"},
      // Ahead of now.
      {-milliseconds(500), "now"},
      {-seconds(1), "1 second from now"},
      {-days(3), "3 days from now"},
      {-days(13'320), "a long while from now"},
  };
  // The subject time is now minus the offset, so negative offsets land in the future and give the
  // "from now" forms. The raw count is printed to identify a failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(relativeTime(kNow.add(-c.ago), kNow), c.want) << c.ago.count() << "ns ago";
  }
}

// The zero Time stands on the far past side of kNow.
TEST(RelativeTime, TimesBeyondTheDurationRange) {
  // Centuries apart the difference no longer fits a Duration; the phrase is
  // still the last one, in the right direction.
  EXPECT_EQ(relativeTime(qx::Time{}, kNow), "a long while ago");
  EXPECT_EQ(relativeTime(qx::Time::fromUnix(253'402'300'799), kNow), "a long while from now");
}

// Time joins the phrase, coloured green, with the exact moment in RFC 3339, coloured faint, inside
// parentheses; with colours off both parts are plain.
TEST(Time, PhraseAndExactMoment) {
  const Palette on{true};
  const Palette off{false};
  const qx::Time threeDaysAgo = kNow.add(-days(3));
  EXPECT_EQ(Time(on, threeDaysAgo, kNow), "\x1b[32m3 days ago\x1b[0m (\x1b[2m2023-11-11T22:13:20Z\x1b[0m)");
  EXPECT_EQ(Time(off, threeDaysAgo, kNow), "3 days ago (2023-11-11T22:13:20Z)");

  // The moment keeps its own offset and drops fractional seconds.
  auto ahead = qx::parseRFC3339("2023-11-17T23:13:20.5+01:00");
  // The parsed value carries an error message, which is printed only when parsing fails.
  ASSERT_TRUE(ahead.has_value()) << ahead.error().message;
  // Measured as an instant, the +01:00 moment is 3 days and half a second after kNow, so the
  // phrase is "3 days from now". The printed moment keeps the +01:00 offset it was written with.
  EXPECT_EQ(Time(off, *ahead, kNow), "3 days from now (2023-11-17T23:13:20+01:00)");
}

// These use the real clock. 90 seconds back stays "1 minute ago" anywhere in its 60 to 119 second
// band, and 3 days plus a minute ahead stays "3 days from now" even if the test runs slowly.
TEST(Time, CurrentClock) {
  const Palette off{false};
  const qx::Time earlier = qx::Time::now().add(-seconds(90));
  // rfind with position 0 returns 0 only when the text starts with the phrase; the exact moment
  // after it depends on the clock.
  EXPECT_EQ(Time(off, earlier).rfind("1 minute ago (", 0), 0u) << Time(off, earlier);
  EXPECT_EQ(relativeTime(qx::Time::now().add(days(3) + minutes(1))), "3 days from now");
}

}  // namespace
}  // namespace qx::print
