// Output helpers shared by every report. Each returns a text and writes
// nothing; with the palette off the text carries no escape sequences, so it is
// the same text a pipe or a file receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/palette.h"

namespace qx::print {

// A line break, then the title bold and underlined. Written with a line break
// after it, a heading shows as an empty line and the title line.
std::string Heading(const Palette& pal, std::string_view title);

// "✔" in green for true, "✕" in red for false.
std::string Flag(const Palette& pal, bool value);

// "unknown" in yellow when the code is absent (distinct from 0), "0" in
// green, any other code in red.
std::string ExitCode(const Palette& pal, std::optional<int64_t> code);

// A link, underlined and cyan. The caller formats the text first.
std::string URL(const Palette& pal, std::string_view text);

}  // namespace qx::print
