// Words for sync runs.
#pragma once

#include <string>
#include <string_view>

#include "core/palette.h"

namespace qx::print {

// "run" green, "replay" yellow; any other type unchanged and uncoloured.
std::string RunType(const Palette& pal, std::string_view type);

}  // namespace qx::print
