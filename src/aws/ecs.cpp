/*
 * Builds RunTask and StopTask requests as ordered JSON, sends them through callJson with the
 * session, and reads RunTask answers into task and failure lists. Answers are read leniently:
 * tasks and failures entries that are not objects are skipped, and absent or non-string members
 * become empty strings, so decodeRunTask returns a result for any JSON input.
 */
#include "aws/ecs.h"

#include "aws/protocols.h"
#include "core/uuid.h"

#include <nlohmann/json.hpp>

namespace qx::aws {
namespace {

// An empty string when the member is absent or not a string, so a partial answer still yields an
// entry.
std::string textMember(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::ordered_json encodeOverride(const ContainerOverride& o) {
  nlohmann::ordered_json c;
  c["name"] = o.name;
  if (!o.command.empty()) c["command"] = o.command;
  if (!o.environment.empty()) {
    auto env = nlohmann::ordered_json::array();
    for (const auto& kv : o.environment) env.push_back({{"name", kv.name}, {"value", kv.value}});
    c["environment"] = std::move(env);
  }
  // Wraps the one container in {"containerOverrides": [c]}. The name is always sent; command and
  // environment only when non-empty.
  return {{"containerOverrides", nlohmann::ordered_json::array({std::move(c)})}};
}

}  // namespace

RunTaskResult decodeRunTask(const nlohmann::json& answer) {
  RunTaskResult result;
  // A missing or non-array tasks or failures member leaves that list empty.
  if (auto it = answer.find("tasks"); it != answer.end() && it->is_array()) {
    for (const auto& t : *it) {
      if (!t.is_object()) continue;
      result.tasks.push_back({textMember(t, "taskArn"), textMember(t, "lastStatus")});
    }
  }
  if (auto it = answer.find("failures"); it != answer.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      result.failures.push_back({textMember(f, "arn"), textMember(f, "reason"), textMember(f, "detail")});
    }
  }
  return result;
}

Result<RunTaskResult> ECS::runTask(std::string_view cluster, std::string_view taskDefinition,
                                   const std::optional<ContainerOverride>& override) const {
  nlohmann::ordered_json input;
  input["cluster"] = cluster;
  input["taskDefinition"] = taskDefinition;
  if (override) input["overrides"] = encodeOverride(*override);
  // RunTask is retried on transport errors and 5xx answers; without an
  // idempotency token each retry could start another task. The token is made
  // once per call, so every retry of this call carries the same one.
  input["clientToken"] = newUUIDv4();

  auto answer = callJson(session_, kECSService, "RunTask", input);
  if (!answer) return std::unexpected(answer.error());

  return decodeRunTask(*answer);
}

// The answer is checked only for failure; its content is dropped.
Result<void> ECS::stopTask(std::string_view cluster, std::string_view task) const {
  nlohmann::ordered_json input;
  input["cluster"] = cluster;
  input["task"] = task;
  auto answer = callJson(session_, kECSService, "StopTask", input);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace qx::aws
