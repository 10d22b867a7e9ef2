/*
 * Colours the known sync run types; any other type is caret-escaped and left uncoloured.
 */
#include "print/runs.h"

#include "print/sanitize.h"

namespace qx::print {

std::string RunType(const Palette& pal, std::string_view type) {
  if (type == "run") return pal.green(type);
  if (type == "replay") return pal.yellow(type);
  return caret(type);
}

}  // namespace qx::print
