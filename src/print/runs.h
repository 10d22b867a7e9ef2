// Words for sync runs.
#pragma once

#include <string>
#include <string_view>

#include "core/palette.h"

namespace qx::print {

// "run" green, "replay" yellow; any other type uncoloured (controls in caret
// form, as any outside text).
std::string RunType(const Palette& pal, std::string_view type);

}  // namespace qx::print
