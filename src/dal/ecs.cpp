/*
 * Wraps ECS calls for one-off tasks. RunECSTask builds an optional container override and returns
 * the new task's ARN; WaitForECSTask and GetTaskInfo read task state from the ECS-state service;
 * ExitCodesForStartedBy orders listed tasks by start time before gathering exit codes. parseTaskID
 * splits a task ARN's resource into cluster and ID.
 */
#include "dal/ecs.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "dal/services.h"

namespace qx::dal {
namespace {

// The ECS-state service's answer for a task it has not seen yet.
constexpr std::string_view kNotFound = "not found";

}  // namespace

std::vector<aws::KeyValuePair> setEnvVars(const TaskEnvironment& environment) {
  std::vector<aws::KeyValuePair> pairs;
  pairs.reserve(environment.size());
  for (const auto& [name, value] : environment) pairs.push_back({name, value});
  return pairs;
}

std::optional<aws::ContainerOverride> setOverrides(std::string_view taskDefinition,
                                                   const std::vector<std::string>& command,
                                                   const TaskEnvironment& environment) {
  // Without a command or environment no override is sent, so the task runs as its definition says.
  if (command.empty() && environment.empty()) return std::nullopt;
  // The task's container bears the name of its task definition.
  return aws::ContainerOverride{std::string(taskDefinition), command, setEnvVars(environment)};
}

Result<std::string> RunECSTask(const DAL& d, std::string_view cluster, std::string_view taskDefinition,
                               const std::vector<std::string>& command, const TaskEnvironment& environment) {
  if (cluster.empty()) return fail("missing cluster");
  if (taskDefinition.empty()) return fail("missing task definition");
  auto res = d.ECS.runTask(cluster, taskDefinition, setOverrides(taskDefinition, command, environment));
  if (!res) return std::unexpected(std::move(res.error()));
  // Only the first task in the answer is checked and returned.
  if (res->tasks.empty()) return fail("unable to start task");
  if (res->tasks.front().taskArn.empty()) return fail("unable to determine new task arn");
  return res->tasks.front().taskArn;
}

Result<void> WaitForECSTask(const DAL& d, std::string_view taskARN, Duration pollInterval,
                            const std::function<void()>& onPoll) {
  for (;;) {
    // onPoll runs before every request, the first one included, so the caller's progress mark
    // comes before each poll.
    if (onPoll) onPoll();
    auto res = ecsStateTasks(d).Get({std::string(taskARN)});
    if (!res) {
      // Errors are compared by their message text, so only an exact "not found" keeps polling; any
      // other error ends the wait.
      if (res.error().message != kNotFound) return std::unexpected(std::move(res.error()));
    } else if (res->Task && !res->Task->LastStatus.empty() && res->Task->LastStatus != "PENDING") {
      return {};
    }
    // Not seen yet, described without a status, or still pending.
    std::this_thread::sleep_for(pollInterval);
  }
}

Result<void> StopECSTask(const DAL& d, std::string_view cluster, std::string_view taskID) {
  return d.ECS.stopTask(cluster, taskID);
}

Result<ecsstate::Task> GetTaskInfo(const DAL& d, std::string_view taskARN) {
  auto res = ecsStateTasks(d).Get({std::string(taskARN)});
  if (!res) return std::unexpected(std::move(res.error()));
  if (!res->Task) return fail(fmt::format("no task description for {}", taskARN));
  return std::move(*res->Task);
}

Result<std::vector<int64_t>> ExitCodesForStartedBy(const DAL& d, std::string_view startedBy) {
  ecsstate::ListParams params;
  params.StartedBy = std::string(startedBy);
  auto res = ecsStateTasks(d).List(params);
  if (!res) return std::unexpected(std::move(res.error()));
  // An answer without Tasks counts as an empty list, giving no exit codes rather than an error.
  auto list = std::move(res->Tasks).value_or(std::vector<ecsstate::Task>{});
  // Earliest start first; a task without a start time has not started and
  // goes after those that have.
  std::stable_sort(list.begin(), list.end(), [](const ecsstate::Task& a, const ecsstate::Task& b) {
    // When either start time is missing, a comes first only if it has one; two missing ones
    // compare equal, and stable_sort keeps their listed order.
    if (!a.StartedAt || !b.StartedAt) return a.StartedAt.has_value() && !b.StartedAt.has_value();
    return *a.StartedAt < *b.StartedAt;
  });
  std::vector<int64_t> codes;
  for (const auto& task : list) {
    if (!task.Containers) continue;
    for (const auto& c : *task.Containers)
      if (c.ExitCode) codes.push_back(*c.ExitCode);
  }
  return codes;
}

Result<TaskID> parseTaskID(std::string_view taskARN) {
  if (!taskARN.starts_with("arn:")) return fail("arn: invalid prefix");
  // arn:partition:service:region:account:resource; the resource keeps any
  // further colons.
  size_t pos = 0;
  // Skips five colons to reach the resource: in arn:aws:ecs:us-east-1:123:task/c/abc, pos ends
  // just past "123:".
  for (int i = 0; i < 5; ++i) {
    pos = taskARN.find(':', pos);
    if (pos == std::string_view::npos) return fail("arn: not enough sections");
    ++pos;
  }
  const std::string_view resource = taskARN.substr(pos);
  if (!resource.starts_with("task/")) return fail(fmt::format("unexpected resource kind: {}", resource));

  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = resource.find('/', start);
    // When slash is npos, substr takes the rest, so the last part is always pushed: "task/c/abc"
    // gives task, c and abc.
    parts.push_back(resource.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Two parts means no cluster name and an empty Cluster; "task/c/abc/" splits into four parts and
  // fails.
  if (parts.size() == 2) return TaskID{"", std::string(parts[1])};
  if (parts.size() == 3) return TaskID{std::string(parts[1]), std::string(parts[2])};
  return fail(fmt::format("invalid arn resource: {}", resource));
}

}  // namespace qx::dal
