// `replay`: asks for a sync over a past time range, once per project, either
// from the task runner or, with chunks, through the replay task on ECS that
// cuts the range up itself.
#pragma once

#include <string>
#include <vector>

#include "cmd/shared/run_common.h"
#include "cmd/runner.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/ecs.h"

namespace qx::cmd {

// The flags of `replay`: the record it shares with `run`.
using ReplayParams = SyncRequestParams;

// Where chunked replays run.
inline constexpr std::string_view kReplayCluster = "warehouses";
inline constexpr std::string_view kReplayTaskDefinition = "warehouses-tasks";

// The replay task's command line for one project.
std::vector<std::string> replayTaskCommand(const ReplayParams& p, std::string_view projectID, const Time& from,
                                           const Time& to);

// Requests the replay for each project in turn. With chunks, starts the
// replay task and waits (polling every pollInterval) until it has started
// before going on to the next project. now is the upper bound of a full
// replay.
Result<void> Replay(Runner& r, ReplayParams p, const Time& now = Time::now(),
                    Duration pollInterval = dal::kECSPollInterval);

}  // namespace qx::cmd
