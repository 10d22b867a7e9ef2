// The ECS task operations that talk to the operator: waiting for a task to
// start with a dot per poll, stopping tasks with progress lines, and the hint
// where a task's logs are. Each composes the data layer's operation of the
// same name with the words the operator reads.
#pragma once

#include <string_view>

#include "core/io.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"
#include "dal/ecs.h"

namespace qx::cmd {

// Prints "Waiting for task: <arn>", one dot per poll until the ECS-state
// service shows the task in a state other than "PENDING", then where its logs
// are and how to stop it. "not found" from the service (it has not seen the
// task yet) keeps the wait going; so does an answer without a task or
// without a status. There is no limit on the number of polls.
Result<void> WaitForECSTask(const dal::DAL& d, IO& io, std::string_view taskARN,
                            Duration pollInterval = dal::kECSPollInterval);

// ECS StopTask with the cluster and task ID as given, with progress lines.
Result<void> StopECSTask(const dal::DAL& d, IO& io, std::string_view cluster, std::string_view taskID);

// Prints where the task's logs can be fetched; nothing is streamed. An ARN
// that does not parse fails before anything is printed.
Result<void> StreamTaskLogs(const dal::DAL& d, IO& io, std::string_view taskARN);

}  // namespace qx::cmd
