#include "print/time.h"

#include <fmt/format.h>

namespace qx::print {

std::string RelativeTime(const qx::Time& t) { return RelativeTime(t, qx::Time::now()); }

std::string Time(const Palette& pal, const qx::Time& t, const qx::Time& now) {
  return fmt::format("{} ({})", pal.green(RelativeTime(t, now)), pal.faint(t.rfc3339()));
}

std::string Time(const Palette& pal, const qx::Time& t) { return Time(pal, t, qx::Time::now()); }

}  // namespace qx::print
