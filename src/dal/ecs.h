// One-off ECS tasks: start one, wait until it has left the pending state,
// stop one, describe one (through the ECS-state service), and read the exit
// codes of the tasks that carry a started-by tag.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/ecs.h"
#include "clients/ecsstate/records.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"

namespace qx::dal {

// Environment variables of a task's container, by name.
using TaskEnvironment = std::map<std::string, std::string>;

// How often a wait asks whether the task has started.
inline constexpr Duration kECSPollInterval = std::chrono::seconds(1);

// ECS RunTask on the cluster with the task definition and, when there is a
// command or environment, one container override (setOverrides). Returns the
// new task's ARN. "missing cluster" / "missing task definition" fail before
// anything is sent; an answer without a task fails with "unable to start
// task", one whose task has no ARN with "unable to determine new task arn".
Result<std::string> RunECSTask(const DAL& d, std::string_view cluster, std::string_view taskDefinition,
                               const std::vector<std::string>& command, const TaskEnvironment& environment);

// Polls the ECS-state service every pollInterval until it shows the task in
// a state other than "PENDING"; onPoll runs before each poll (the command
// shows a dot). "not found" from the service (it has not seen the task yet)
// keeps the wait going; so does an answer without a task or without a
// status. There is no limit on the number of polls. The command-side
// WaitForECSTask (cmd/shared/ecs_tasks.h) adds the operator's words.
Result<void> WaitForECSTask(const DAL& d, std::string_view taskARN, Duration pollInterval,
                            const std::function<void()>& onPoll);

// ECS StopTask with the cluster and task ID as given.
Result<void> StopECSTask(const DAL& d, std::string_view cluster, std::string_view taskID);

// The task's description from "Tasks.Get". An answer without a task fails
// with "no task description for <arn>".
Result<ecsstate::Task> GetTaskInfo(const DAL& d, std::string_view taskARN);

// The exit codes of every container of the tasks started with the tag,
// earliest-started task first (tasks without a start time last), containers
// in listed order; containers without an exit code add nothing.
Result<std::vector<int64_t>> ExitCodesForStartedBy(const DAL& d, std::string_view startedBy);

// The cluster name (empty for "task/<id>") and the task ID of a task ARN.
struct TaskID {
  std::string Cluster;
  std::string ID;
};
Result<TaskID> parseTaskID(std::string_view taskARN);

// The override of a run request: none without command and environment,
// otherwise one container override named after the task definition.
std::optional<aws::ContainerOverride> setOverrides(std::string_view taskDefinition,
                                                   const std::vector<std::string>& command,
                                                   const TaskEnvironment& environment);

// One name and value pair per entry; empty for an empty environment.
std::vector<aws::KeyValuePair> setEnvVars(const TaskEnvironment& environment);

}  // namespace qx::dal
