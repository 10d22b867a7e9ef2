// `running`: the syncs the task runner is running now.
#pragma once

#include <string>
#include <vector>

#include "clients/taskrunner/records.h"
#include "cmd/runner.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd {

struct RunningParams {
  std::string WarehouseID;
  std::string WarehouseKind;
  std::string WorkspaceSlug;
  std::string RunGroup;
  std::string RunType;  // empty: runs and replays together
};

// now is the moment the start times are told relative to.
Result<void> Running(Runner& r, RunningParams p, const Time& now = Time::now());

// One row per sync, in list order, or the yellow "no syncs found".
void printSyncs(IO& io, const std::vector<taskrunner::RequestMetadata>& syncs, const Time& now);

}  // namespace qx::cmd
