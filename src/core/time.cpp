#include "core/time.h"

#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace qx {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;                                 // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
  return era * 146097 + doe - 719468;
}

struct Date {
  int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil (Howard Hinnant's civil_from_days).
Date civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;                                 // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The machine's local zone at an instant: offset east of UTC and abbreviation.
struct LocalZone {
  int32_t offset = 0;
  std::string name;
};

std::optional<LocalZone> localZoneAt(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return LocalZone{static_cast<int32_t>(tm.tm_gmtoff), tm.tm_zone ? tm.tm_zone : ""};
}

// A time shown in a named zone that is the machine's zone at that instant is
// taken to be in the local zone, so calendar arithmetic follows its rules
// (summer time) rather than the fixed offset it happened to have.
bool inLocalZone(const Time& t) {
  if (t.zone.empty()) return false;
  auto z = localZoneAt(t.unix);
  return z && z->offset == t.offset && z->name == t.zone;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Reads a time against a fixed layout one element at a time, so an error says
// which element did not fit, the way operators know it from other tools.
class LayoutReader {
 public:
  LayoutReader(std::string_view text, std::string_view layout) : text_(text), rest_(text), layout_(layout) {}

  bool number(int digits, std::string_view element, int64_t& out) {
    if (rest_.size() < static_cast<size_t>(digits)) return mismatch(element);
    int64_t v = 0;
    for (int i = 0; i < digits; ++i) {
      char c = rest_[i];
      if (c < '0' || c > '9') return mismatch(element);
      v = v * 10 + (c - '0');
    }
    rest_.remove_prefix(digits);
    out = v;
    return true;
  }

  bool literal(char c) {
    if (rest_.empty() || rest_.front() != c) return mismatch(std::string_view(&c, 1));
    rest_.remove_prefix(1);
    return true;
  }

  // Optional ".digits": any number of digits, of which the first nine count.
  bool fraction(int32_t& nanos) {
    nanos = 0;
    if (rest_.empty() || rest_.front() != '.') return true;
    size_t n = 1;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    if (n == 1) return mismatch(".999999999");
    int32_t v = 0;
    for (size_t i = 1; i < 10; ++i) v = v * 10 + (i < n ? rest_[i] - '0' : 0);
    nanos = v;
    rest_.remove_prefix(n);
    return true;
  }

  // "Z" or ±hh:mm; sets utc for "Z".
  bool zone(int32_t& offset, bool& utc) {
    utc = false;
    if (!rest_.empty() && rest_.front() == 'Z') {
      rest_.remove_prefix(1);
      offset = 0;
      utc = true;
      return true;
    }
    if (rest_.size() < 6 || (rest_[0] != '+' && rest_[0] != '-') || rest_[3] != ':') return mismatch("Z07:00");
    int sign = rest_[0] == '-' ? -1 : 1;
    int64_t hh = 0, mm = 0;
    for (int i : {1, 2, 4, 5}) {
      if (rest_[i] < '0' || rest_[i] > '9') return mismatch("Z07:00");
    }
    hh = (rest_[1] - '0') * 10 + (rest_[2] - '0');
    mm = (rest_[4] - '0') * 10 + (rest_[5] - '0');
    if (hh > 23 || mm > 59) return range("time zone offset");
    rest_.remove_prefix(6);
    offset = static_cast<int32_t>(sign * (hh * 3600 + mm * 60));
    return true;
  }

  bool end() {
    if (rest_.empty()) return true;
    error_ = fmt::format("parsing time {}: extra text: {}", quote(text_), quote(rest_));
    return false;
  }

  bool range(std::string_view what) {
    error_ = fmt::format("parsing time {}: {} out of range", quote(text_), what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool mismatch(std::string_view element) {
    error_ = fmt::format("parsing time {} as {}: cannot parse {} as {}", quote(text_), quote(layout_), quote(rest_),
                         quote(element));
    return false;
  }

  std::string_view text_;
  std::string_view rest_;
  std::string_view layout_;
  std::string error_;
};

struct Fields {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool readDateTime(LayoutReader& r, Fields& f, bool withSeconds) {
  if (!(r.number(4, "2006", f.year) && r.literal('-') && r.number(2, "01", f.month) && r.literal('-') &&
        r.number(2, "02", f.day) && r.literal('T') && r.number(2, "15", f.hour) && r.literal(':') &&
        r.number(2, "04", f.minute)))
    return false;
  if (withSeconds && !(r.literal(':') && r.number(2, "05", f.second))) return false;
  return true;
}

bool checkRanges(LayoutReader& r, const Fields& f) {
  if (f.month < 1 || f.month > 12) return r.range("month");
  if (f.day < 1 || f.day > daysIn(static_cast<int>(f.month), f.year)) return r.range("day");
  if (f.hour > 23) return r.range("hour");
  if (f.minute > 59) return r.range("minute");
  if (f.second > 59) return r.range("second");
  return true;
}

int64_t civilSeconds(const Fields& f) {
  return daysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace

Time Time::fromUnix(int64_t seconds, int32_t nanos) {
  Time t;
  t.unix = seconds + floorDiv(nanos, kNanosPerSecond);
  t.nanos = static_cast<int32_t>(floorMod(nanos, kNanosPerSecond));
  return t;
}

Time Time::nowUTC() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  return fromUnix(static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec));
}

Time Time::now() { return nowUTC().local(); }

Time Time::utc() const {
  Time t = *this;
  t.offset = 0;
  t.zone.clear();
  return t;
}

Time Time::local() const {
  Time t = utc();
  if (auto z = localZoneAt(unix)) {
    t.offset = z->offset;
    t.zone = z->name;
  }
  return t;
}

Civil Time::civil() const {
  const int64_t s = unix + offset;
  const int64_t days = floorDiv(s, kSecondsPerDay);
  const int64_t secs = s - days * kSecondsPerDay;
  const Date d = civilFromDays(days);
  Civil c;
  c.year = static_cast<int>(d.year);
  c.month = d.month;
  c.day = d.day;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanos = nanos;
  c.weekday = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  return c;
}

Time Time::add(Duration d) const {
  const int64_t ns = d.count();
  Time t = *this;
  int64_t n = static_cast<int64_t>(nanos) + ns % kNanosPerSecond;
  t.unix = unix + ns / kNanosPerSecond + floorDiv(n, kNanosPerSecond);
  t.nanos = static_cast<int32_t>(floorMod(n, kNanosPerSecond));
  return t;
}

Duration Time::sub(const Time& earlier) const {
  const __int128 ns = static_cast<__int128>(unix - earlier.unix) * kNanosPerSecond + (nanos - earlier.nanos);
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  constexpr auto kMin = std::numeric_limits<int64_t>::min();
  if (ns > kMax) return Duration(kMax);
  if (ns < kMin) return Duration(kMin);
  return Duration(static_cast<int64_t>(ns));
}

Time Time::addDate(int years, int months, int days) const {
  const Civil c = civil();
  int64_t month0 = static_cast<int64_t>(c.month) - 1 + months;
  const int64_t year = c.year + static_cast<int64_t>(years) + floorDiv(month0, 12);
  month0 = floorMod(month0, 12);
  // Counting from the first of the month lets an overflowing day roll into the
  // following month(s), as calendar arithmetic on the services does.
  const int64_t dayNumber = daysFromCivil(year, month0 + 1, 1) + (c.day - 1) + days;
  const int64_t wall = dayNumber * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;

  Time t = *this;
  if (inLocalZone(*this)) {
    // Find the local offset in force at the new wall-clock time: guess with
    // the offset at the wall time read as UTC, then check at the guess.
    auto z = localZoneAt(wall);
    int32_t off = z ? z->offset : offset;
    auto z2 = localZoneAt(wall - off);
    if (z2 && z2->offset != off) off = z2->offset;
    t.unix = wall - off;
    auto fin = localZoneAt(t.unix);
    t.offset = fin ? fin->offset : off;
    t.zone = fin ? fin->name : zone;
  } else {
    t.unix = wall - offset;
  }
  return t;
}

namespace {

// "+hhmm" or "-hhmm" (with sep between the hours and the minutes) for an
// offset from UTC in seconds; seconds beyond whole minutes are dropped.
std::string signedOffset(int32_t offset, std::string_view sep) {
  int minutes = offset / 60;
  char sign = '+';
  if (minutes < 0) {
    sign = '-';
    minutes = -minutes;
  }
  return fmt::format("{}{:02d}{}{:02d}", sign, minutes / 60, sep, minutes % 60);
}

}  // namespace

std::string Time::zoneName() const {
  if (!zone.empty()) return zone;
  if (offset == 0) return "UTC";
  return signedOffset(offset, "");
}

namespace {

std::string offsetSuffix(int32_t offset) {
  if (offset == 0) return "Z";
  return signedOffset(offset, ":");
}

std::string dateTime(const Civil& c) {
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

}  // namespace

std::string Time::rfc3339() const { return dateTime(civil()) + offsetSuffix(offset); }

std::string Time::rfc3339Nano() const {
  std::string s = dateTime(civil());
  if (nanos != 0) {
    std::string frac = fmt::format("{:09d}", nanos);
    while (frac.back() == '0') frac.pop_back();
    s += '.';
    s += frac;
  }
  return s + offsetSuffix(offset);
}

std::string Time::minuteForm() const {
  const Civil c = civil();
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string Time::historyForm() const {
  const Civil c = civil();
  return fmt::format("{:04d}-{:02d}-{:02d} @ {:02d}:{:02d} {}", c.year, c.month, c.day, c.hour, c.minute,
                     zoneName());
}

Result<Time> parseRFC3339(std::string_view text) {
  LayoutReader r(text, "2006-01-02T15:04:05Z07:00");
  Fields f;
  int32_t nanos = 0, offset = 0;
  bool utc = false;
  if (!(readDateTime(r, f, true) && r.fraction(nanos) && r.zone(offset, utc) && r.end() && checkRanges(r, f)))
    return fail(r.error());
  Time t = Time::fromUnix(civilSeconds(f) - offset, nanos);
  t.offset = offset;
  if (!utc) {
    // A numeric offset that is the machine's own at that instant is shown
    // under the local zone's name; any other offset stays a bare offset.
    if (auto z = localZoneAt(t.unix); z && z->offset == offset) t.zone = z->name;
  }
  return t;
}

Result<Time> parseMinuteForm(std::string_view text) {
  LayoutReader r(text, "2006-01-02T15:04");
  Fields f;
  if (!(readDateTime(r, f, false) && r.end() && checkRanges(r, f))) return fail(r.error());
  return Time::fromUnix(civilSeconds(f));
}

}  // namespace qx
