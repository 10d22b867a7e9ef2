#include "print/duration.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace qx::print {
namespace {


// Whole units plus the fraction of the remainder, computed from the integer
// parts first so large spans keep their precision.
double inUnits(int64_t ns, int64_t unit) {
  return static_cast<double>(ns / unit) + static_cast<double>(ns % unit) / static_cast<double>(unit);
}

// Writes the fraction v / 10^prec (".25") in front of end, dropping trailing
// zeros and the point itself when the fraction is 0. Returns v / 10^prec.
uint64_t putFraction(char*& end, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) *--end = '.';
  return v;
}

void putInt(char*& end, uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

}  // namespace

std::string Duration(qx::Duration d) {
  const int64_t ns = d.count();
  const double hours = inUnits(ns, kHour);
  const double minutes = inUnits(ns, kMinute);
  const double seconds = inUnits(ns, kSecond);

  struct Part {
    int64_t amount;
    const char* unit;
  };
  const Part parts[] = {
      {static_cast<int64_t>(hours / 24), "day"},
      {static_cast<int64_t>(std::fmod(hours, 24)), "hour"},
      {static_cast<int64_t>(std::fmod(minutes, 60)), "minute"},
      {static_cast<int64_t>(std::fmod(seconds, 60)), "second"},
  };
  std::string out;
  for (const auto& p : parts) {
    if (p.amount == 0) continue;
    if (!out.empty()) out += ' ';
    out += fmt::format("{} {}{}", p.amount, p.unit, p.amount == 1 ? "" : "s");
  }
  return out;
}

std::string durationText(qx::Duration d) {
  // The largest span is 2562047h47m16.854775808s: 32 bytes leave room.
  char buf[32];
  char* const last = buf + sizeof buf;
  char* w = last;

  const bool negative = d.count() < 0;
  // Unsigned magnitude, so the smallest int64 value negates without overflow.
  uint64_t u = static_cast<uint64_t>(d.count());
  if (negative) u = 0 - u;

  if (u < static_cast<uint64_t>(kSecond)) {
    int prec = 0;
    *--w = 's';
    if (u == 0) {
      *--w = '0';
      return std::string(w, last);
    }
    if (u < 1'000) {
      *--w = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      // "µ" (U+00B5) in UTF-8.
      *--w = '\xb5';
      *--w = '\xc2';
    } else {
      prec = 6;
      *--w = 'm';
    }
    u = putFraction(w, u, prec);
    putInt(w, u);
  } else {
    *--w = 's';
    u = putFraction(w, u, 9);
    putInt(w, u % 60);  // whole seconds
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      putInt(w, u % 60);
      u /= 60;
      // Hours stay hours: days differ in length across clock changes.
      if (u > 0) {
        *--w = 'h';
        putInt(w, u);
      }
    }
  }
  if (negative) *--w = '-';
  return std::string(w, last);
}

qx::Duration roundDuration(qx::Duration d, qx::Duration unit) {
  const int64_t v = d.count();
  const int64_t m = unit.count();
  if (m <= 0) return d;
  // Sums go through uint64 so an overflow wraps (and is then detected)
  // instead of being undefined.
  auto lessThanHalf = [](int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) + static_cast<uint64_t>(x) < static_cast<uint64_t>(y);
  };
  int64_t r = v % m;
  if (v < 0) {
    r = -r;
    if (lessThanHalf(r, m)) return qx::Duration(v + r);
    auto d1 = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(m) + static_cast<uint64_t>(r));
    if (d1 < v) return qx::Duration(d1);
    return qx::Duration(std::numeric_limits<int64_t>::min());
  }
  if (lessThanHalf(r, m)) return qx::Duration(v - r);
  auto d1 = static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(m) - static_cast<uint64_t>(r));
  if (d1 > v) return qx::Duration(d1);
  return qx::Duration(std::numeric_limits<int64_t>::max());
}

}  // namespace qx::print
