// AWS ECS: starting and stopping one-off tasks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "aws/session.h"

namespace qx::aws {

struct KeyValuePair {
  std::string name;
  std::string value;
};

// Changes to one container of the task definition for this run.
struct ContainerOverride {
  std::string name;                      // the container's name
  std::vector<std::string> command;      // left out of the request when empty
  std::vector<KeyValuePair> environment;  // left out of the request when empty
};

struct Task {
  std::string taskArn;     // empty when the answer had none
  std::string lastStatus;
};

struct Failure {
  std::string arn;
  std::string reason;
  std::string detail;
};

struct RunTaskResult {
  std::vector<Task> tasks;
  std::vector<Failure> failures;  // tasks ECS could not start
};

// The tasks and failures of a RunTask answer; members of the wrong kind are
// skipped.
RunTaskResult decodeRunTask(const nlohmann::json& answer);

class ECS {
 public:
  explicit ECS(Session session) : session_(std::move(session)) {}

  // RunTask with the cluster, the task definition, when given one container
  // override, and a fresh idempotency token (clientToken) that every retry of
  // this call repeats; no other member is set.
  Result<RunTaskResult> runTask(std::string_view cluster, std::string_view taskDefinition,
                                const std::optional<ContainerOverride>& override) const;

  // StopTask with the cluster and the task (ID or ARN) as given.
  Result<void> stopTask(std::string_view cluster, std::string_view task) const;

 private:
  Session session_;
};

}  // namespace qx::aws
