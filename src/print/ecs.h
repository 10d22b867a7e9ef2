// Words for ECS task states.
#pragma once

#include <string>
#include <string_view>

#include "core/palette.h"

namespace qx::print {

// "PENDING" yellow, "RUNNING" green, "STOPPED" red (exact, upper case); any
// other status uncoloured (controls in caret form, as any outside text).
std::string ECSTaskStatus(const Palette& pal, std::string_view status);

}  // namespace qx::print
