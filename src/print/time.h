// Times as operators read them: how long ago or ahead, then the exact moment.
#pragma once

#include <string>

#include "core/palette.h"
#include "core/time.h"

namespace qx::print {

// How long ago or ahead t is, seen from now, in words: "now", "1 second ago",
// "5 minutes from now", "3 weeks ago", ... up to "a long while ago".
std::string relativeTime(const qx::Time& t, const qx::Time& now);
// The same, seen from the current clock.
std::string relativeTime(const qx::Time& t);

// The relative phrase in green and, in parentheses, the moment in RFC 3339
// form without fractional seconds in the time's own offset, faint:
// "3 days ago (2024-05-01T10:00:00Z)".
std::string Time(const Palette& pal, const qx::Time& t, const qx::Time& now);
// The same, seen from the current clock.
std::string Time(const Palette& pal, const qx::Time& t);

}  // namespace qx::print
