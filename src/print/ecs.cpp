/*
 * Colours an ECS task status by exact match; any other status is passed through caret() and left
 * uncoloured.
 */
#include "print/ecs.h"

#include "print/sanitize.h"

namespace qx::print {

std::string ECSTaskStatus(const Palette& pal, std::string_view status) {
  if (status == "PENDING") return pal.yellow(status);
  if (status == "RUNNING") return pal.green(status);
  if (status == "STOPPED") return pal.red(status);
  return caret(status);
}

}  // namespace qx::print
