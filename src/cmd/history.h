// `history`: the finished syncs of one warehouse and project, newest first,
// with their timing and the exit codes of their loader tasks.
#pragma once

#include <string>
#include <string_view>

#include "cmd/runner.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd {

struct HistoryParams {
  std::string WarehouseID;
  std::string ProjectID;
  std::string RunType = "run";
};

Result<void> History(Runner& r, const HistoryParams& p);

// The exit codes of the tasks started with the tag, earliest task first:
// "0" green, others red, joined by ", "; "(ERR: <cause>)" when they cannot
// be read.
std::string taskExitCodes(Runner& r, std::string_view startedBy);

// How long a finished run took, as the history shows it: to the second, or
// from one hour on to the minute.
Duration historyDuration(Duration took);

}  // namespace qx::cmd
