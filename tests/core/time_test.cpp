#include "core/time.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qx {
namespace {

constexpr int64_t kJuly1st1305 = 1561986300;  // 2019-07-01T13:05:00Z, a Monday

// Sets the process time zone for one test and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

Time at(int64_t unix, int32_t nanos, int32_t offset, std::string zone = "") {
  Time t = Time::fromUnix(unix, nanos);
  t.offset = offset;
  t.zone = std::move(zone);
  return t;
}

TEST(TimeTest, Formats) {
  struct Case {
    Time t;
    const char* rfc3339;
    const char* rfc3339Nano;
    const char* minute;
    const char* history;
  };
  const Case cases[] = {
      {Time{}, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00", "0001-01-01 @ 00:00 UTC"},
      {at(kJuly1st1305, 0, 0), "2019-07-01T13:05:00Z", "2019-07-01T13:05:00Z", "2019-07-01T13:05",
       "2019-07-01 @ 13:05 UTC"},
      {at(kJuly1st1305, 120'000'000, 0), "2019-07-01T13:05:00Z", "2019-07-01T13:05:00.12Z", "2019-07-01T13:05",
       "2019-07-01 @ 13:05 UTC"},
      {at(kJuly1st1305 + 59, 1, 0), "2019-07-01T13:05:59Z", "2019-07-01T13:05:59.000000001Z", "2019-07-01T13:05",
       "2019-07-01 @ 13:05 UTC"},
      {at(kJuly1st1305, 0, 7200), "2019-07-01T15:05:00+02:00", "2019-07-01T15:05:00+02:00", "2019-07-01T15:05",
       "2019-07-01 @ 15:05 +0200"},
      {at(kJuly1st1305, 0, -(5 * 3600 + 1800)), "2019-07-01T07:35:00-05:30", "2019-07-01T07:35:00-05:30",
       "2019-07-01T07:35", "2019-07-01 @ 07:35 -0530"},
      {at(kJuly1st1305, 0, 3600, "CET"), "2019-07-01T14:05:00+01:00", "2019-07-01T14:05:00+01:00",
       "2019-07-01T14:05", "2019-07-01 @ 14:05 CET"},
      {at(-1, 0, 0), "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", "1969-12-31T23:59", "1969-12-31 @ 23:59 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rfc3339Nano);
    EXPECT_EQ(c.t.rfc3339(), c.rfc3339);
    EXPECT_EQ(c.t.rfc3339Nano(), c.rfc3339Nano);
    EXPECT_EQ(c.t.minuteForm(), c.minute);
    EXPECT_EQ(c.t.historyForm(), c.history);
  }
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_FALSE(Time::fromUnix(0).isZero());
}

TEST(TimeTest, ParsesRFC3339KeepingTheOffset) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos;
    int32_t offset;
    const char* written;  // rfc3339Nano of the result
  };
  const Case cases[] = {
      {"2019-07-01T13:05:00Z", kJuly1st1305, 0, 0, "2019-07-01T13:05:00Z"},
      {"2019-07-01T15:05:00.5+02:00", kJuly1st1305, 500'000'000, 7200, "2019-07-01T15:05:00.5+02:00"},
      {"2019-07-01T07:35:00.000000001-05:30", kJuly1st1305, 1, -19800, "2019-07-01T07:35:00.000000001-05:30"},
      // Digits past the ninth are dropped.
      {"2019-07-01T13:05:00.1234567891Z", kJuly1st1305, 123'456'789, 0, "2019-07-01T13:05:00.123456789Z"},
      {"2020-02-29T23:59:59Z", 1583020799, 0, 0, "2020-02-29T23:59:59Z"},
      {"0001-01-01T00:00:00Z", Time::kZeroUnix, 0, 0, "0001-01-01T00:00:00Z"},
  };
  ScopedTZ tz("UTC0");  // keep numeric offsets from taking the local zone's name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().message;
    EXPECT_EQ(t->unix, c.unix);
    EXPECT_EQ(t->nanos, c.nanos);
    EXPECT_EQ(t->offset, c.offset);
    EXPECT_EQ(t->rfc3339Nano(), c.written);
  }
  EXPECT_EQ(parseRFC3339("2019-07-01T13:05:00Z")->zoneName(), "UTC");
  EXPECT_EQ(parseRFC3339("2019-07-01T13:05:00+02:00")->zoneName(), "+0200");
  EXPECT_TRUE(parseRFC3339("0001-01-01T00:00:00Z")->isZero());
}

TEST(TimeTest, ParseErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"2019-02-29T00:00:00Z", R"(parsing time "2019-02-29T00:00:00Z": day out of range)"},
      {"2019-13-01T00:00:00Z", R"(parsing time "2019-13-01T00:00:00Z": month out of range)"},
      {"2019-00-01T00:00:00Z", R"(parsing time "2019-00-01T00:00:00Z": month out of range)"},
      {"2019-07-01T24:00:00Z", R"(parsing time "2019-07-01T24:00:00Z": hour out of range)"},
      {"2019-07-01T13:60:00Z", R"(parsing time "2019-07-01T13:60:00Z": minute out of range)"},
      {"2019-07-01T13:05:60Z", R"(parsing time "2019-07-01T13:05:60Z": second out of range)"},
      {"2019-07-01T13:05:00+24:00", R"(parsing time "2019-07-01T13:05:00+24:00": time zone offset out of range)"},
      {"2019-07-01 13:05:00Z",
       R"(parsing time "2019-07-01 13:05:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 13:05:00Z" as "T")"},
      {"2019-07-01T13:05:00",
       R"(parsing time "2019-07-01T13:05:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2019-07-01T13:05:00.Z",
       R"(parsing time "2019-07-01T13:05:00.Z" as "2006-01-02T15:04:05Z07:00": cannot parse ".Z" as ".999999999")"},
      {"19-07-01T13:05:00Z",
       R"(parsing time "19-07-01T13:05:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "19-07-01T13:05:00Z" as "2006")"},
      {"2019-07-01T13:05:00Z ", R"(parsing time "2019-07-01T13:05:00Z ": extra text: " ")"},
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseRFC3339(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message, c.error);
  }
}

TEST(TimeTest, MinuteFormReadsAsUTC) {
  auto t = parseMinuteForm("2019-07-01T13:05");
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->unix, kJuly1st1305);
  EXPECT_EQ(t->rfc3339(), "2019-07-01T13:05:00Z");
  EXPECT_EQ(parseMinuteForm("2019-07-01T13:5").error().message,
            R"(parsing time "2019-07-01T13:5" as "2006-01-02T15:04": cannot parse "5" as "04")");
  EXPECT_EQ(parseMinuteForm("2019-07-01T13:05:00").error().message,
            R"(parsing time "2019-07-01T13:05:00": extra text: ":00")");
  EXPECT_EQ(parseMinuteForm("2019-04-31T13:05").error().message,
            R"(parsing time "2019-04-31T13:05": day out of range)");
}

TEST(TimeTest, AddDateRollsOverflowingDaysForward) {
  struct Case {
    const char* from;
    int years, months, days;
    const char* want;
  };
  const Case cases[] = {
      {"2019-01-31T10:00:00Z", 0, 1, 0, "2019-03-03T10:00:00Z"},
      {"2019-04-30T10:00:00Z", 0, -2, 0, "2019-03-02T10:00:00Z"},
      {"2020-02-29T10:00:00Z", 1, 0, 0, "2021-03-01T10:00:00Z"},
      {"2019-12-31T23:59:59.25Z", 0, 0, 1, "2020-01-01T23:59:59.25Z"},
      {"2019-07-01T13:05:00Z", 0, 0, 14, "2019-07-15T13:05:00Z"},
      {"2019-01-15T00:00:00Z", 0, -13, 0, "2017-12-15T00:00:00Z"},
      // Arithmetic happens on the calendar of the time's own offset.
      {"2019-03-01T00:30:00+02:00", 0, 0, -1, "2019-02-28T00:30:00+02:00"},
  };
  ScopedTZ tz("UTC0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto t = parseRFC3339(c.from);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->addDate(c.years, c.months, c.days).rfc3339Nano(), c.want);
  }
}

TEST(TimeTest, CivilFieldsArithmeticAndOrder) {
  const Time t = Time::fromUnix(kJuly1st1305, 7);
  Civil c = t.civil();
  EXPECT_EQ(c.year, 2019);
  EXPECT_EQ(c.month, 7);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 13);
  EXPECT_EQ(c.minute, 5);
  EXPECT_EQ(c.second, 0);
  EXPECT_EQ(c.nanos, 7);
  EXPECT_EQ(c.weekday, 1);
  EXPECT_EQ(Time::fromUnix(0).civil().weekday, 4);
  EXPECT_EQ(Time::fromUnix(-1).civil().weekday, 3);

  const Time later = t.add(std::chrono::milliseconds(1500));
  EXPECT_EQ(later.rfc3339Nano(), "2019-07-01T13:05:01.500000007Z");
  EXPECT_EQ(t.add(std::chrono::nanoseconds(-8)).rfc3339Nano(), "2019-07-01T13:04:59.999999999Z");
  EXPECT_EQ(later.sub(t), std::chrono::milliseconds(1500));
  EXPECT_EQ(t.sub(later), std::chrono::milliseconds(-1500));
  EXPECT_LT(t, later);
  // The span from the zero time to 2019 does not fit in 64-bit nanoseconds.
  EXPECT_EQ(t.sub(Time{}), Duration::max());
  EXPECT_EQ(Time{}.sub(t), Duration::min());
  // The same instant in another zone is the same time.
  EXPECT_EQ(at(kJuly1st1305, 0, 7200), t.add(std::chrono::nanoseconds(-7)));
}

TEST(TimeTest, LocalZoneNamesAndSummerTime) {
  ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const Time summer = Time::fromUnix(kJuly1st1305).local();
  EXPECT_EQ(summer.offset, 7200);
  EXPECT_EQ(summer.historyForm(), "2019-07-01 @ 15:05 CEST");
  EXPECT_EQ(summer.utc().historyForm(), "2019-07-01 @ 13:05 UTC");

  // An offset that is the local zone's own at that instant takes its name.
  EXPECT_EQ(parseRFC3339("2019-07-01T15:05:00+02:00")->historyForm(), "2019-07-01 @ 15:05 CEST");
  EXPECT_EQ(parseRFC3339("2019-01-01T15:05:00+02:00")->historyForm(), "2019-01-01 @ 15:05 +0200");
  EXPECT_EQ(parseRFC3339("2019-07-01T13:05:00Z")->historyForm(), "2019-07-01 @ 13:05 UTC");

  // A day added across the switch to summer time keeps the wall-clock hour.
  auto before = parseRFC3339("2019-03-30T12:00:00+01:00");
  ASSERT_TRUE(before.has_value());
  const Time after = before->addDate(0, 0, 1);
  EXPECT_EQ(after.rfc3339(), "2019-03-31T12:00:00+02:00");
  EXPECT_EQ(after.zoneName(), "CEST");
  EXPECT_EQ(after.sub(*before), std::chrono::hours(23));

  const std::string now = Time::now().zoneName();
  EXPECT_TRUE(now == "CET" || now == "CEST") << now;
}

}  // namespace
}  // namespace qx
