// `stop-task`: stops ECS tasks by ID, one after another.
#pragma once

#include <string>
#include <vector>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

struct StopTaskParams {
  std::string Cluster;               // not checked; sent as given
  std::vector<std::string> TaskIDs;  // none: nothing to do
};

// The first task ECS refuses to stop ends the command with ECS's error;
// later tasks are not tried.
Result<void> stopTask(Runner& r, const StopTaskParams& p);

}  // namespace qx::cmd
