// The command line printed after starting pipeline work, for the operator to
// paste and follow the run with `sync`.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "print/sanitize.h"

namespace qx::cmd {

// Where `run` and `qa` hints start the command: the operators' launcher.
inline constexpr std::string_view kLauncher = "zindle prod ";

// "<launcher>quorvex sync -w W -p P -r R", each value one shell word (the
// values came from the operator or a service); no line break.
inline std::string syncHint(std::string_view launcher, std::string_view warehouseID, std::string_view projectID,
                            std::string_view runID) {
  return fmt::format("{}quorvex sync -w {} -p {} -r {}", launcher, print::hintWord(warehouseID),
                     print::hintWord(projectID), print::hintWord(runID));
}

}  // namespace qx::cmd
