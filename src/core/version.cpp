/*
 * Builds the one-line version text, adding the commit part only when a commit was recorded.
 */
#include "core/version.h"

namespace qx {

std::string versionLine() {
  std::string line = "quorvex version " + std::string(version());
  if (!buildCommit().empty()) line += " (commit " + std::string(buildCommit()) + ")";
  return line;
}

}  // namespace qx
