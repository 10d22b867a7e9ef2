/*
 * Provides the overloads that take the current clock as now, and the green relative phrase
 * followed by the faint RFC 3339 moment.
 */
#include "print/time.h"

#include <fmt/format.h>

namespace qx::print {

std::string relativeTime(const qx::Time& t) { return relativeTime(t, qx::Time::now()); }

std::string Time(const Palette& pal, const qx::Time& t, const qx::Time& now) {
  return fmt::format("{} ({})", pal.green(relativeTime(t, now)), pal.faint(t.rfc3339()));
}

std::string Time(const Palette& pal, const qx::Time& t) { return Time(pal, t, qx::Time::now()); }

}  // namespace qx::print
