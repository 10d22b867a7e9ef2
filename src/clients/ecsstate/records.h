// The ECS-state service's records: ECS task descriptions as that service
// keeps them, and the parameters of its "Tasks.Get" and "Tasks.List" methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/time.h"
#include "wire/field.h"

namespace qx::ecsstate {

// One container of an ECS task. Members are read without regard to case, so
// both the ECS API's "exitCode" and a Go encoder's "ExitCode" fill them.
struct Container {
  std::optional<int64_t> ExitCode;    // absent until the container has exited
  std::optional<std::string> Reason;  // why the container stopped, when known

  static constexpr auto wireFields();  // in fields.h
};

// The ECS task description: the members of the ECS Task structure this
// program reads. Members the service sends beyond these are ignored.
struct Task {
  std::string TaskArn;
  std::string LastStatus;  // "PENDING", "RUNNING", "STOPPED" or another ECS status
  wire::List<Container> Containers;
  std::optional<Time> CreatedAt;
  std::optional<Time> StartedAt;
  std::optional<Time> StoppedAt;
  std::optional<std::string> TaskDefinitionArn;
  std::optional<std::string> ContainerInstanceArn;

  static constexpr auto wireFields();  // in fields.h
};

struct GetParams {
  std::string TaskARN;
  static constexpr auto wireFields();  // in fields.h
};

struct GetResult {
  std::optional<ecsstate::Task> Task;  // null when the service has no description
  static constexpr auto wireFields();  // in fields.h
};

// Every key is always written; an unset CreatedSince goes as the zero time.
struct ListParams {
  std::string Cluster;
  std::string Family;
  std::string Group;
  std::string DesiredStatus;
  std::string StartedBy;
  Time CreatedSince;

  static constexpr auto wireFields();  // in fields.h
};

struct ListResult {
  wire::List<ecsstate::Task> Tasks;
  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::ecsstate
