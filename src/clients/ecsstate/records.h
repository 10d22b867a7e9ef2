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

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("exitCode", &Container::ExitCode), field("reason", &Container::Reason));
  }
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

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = Task;
    return std::make_tuple(field("taskArn", &R::TaskArn), field("lastStatus", &R::LastStatus),
                           field("containers", &R::Containers), field("createdAt", &R::CreatedAt),
                           field("startedAt", &R::StartedAt), field("stoppedAt", &R::StoppedAt),
                           field("taskDefinitionArn", &R::TaskDefinitionArn),
                           field("containerInstanceArn", &R::ContainerInstanceArn));
  }
};

struct GetParams {
  std::string TaskARN;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("taskArn", &GetParams::TaskARN)); }
};

struct GetResult {
  std::optional<ecsstate::Task> Task;  // null when the service has no description
  static constexpr auto wireFields() { return std::make_tuple(wire::field("task", &GetResult::Task)); }
};

// Every key is always written; an unset CreatedSince goes as the zero time.
struct ListParams {
  std::string Cluster;
  std::string Family;
  std::string Group;
  std::string DesiredStatus;
  std::string StartedBy;
  Time CreatedSince;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = ListParams;
    return std::make_tuple(field("cluster", &R::Cluster), field("family", &R::Family), field("group", &R::Group),
                           field("desiredStatus", &R::DesiredStatus), field("startedBy", &R::StartedBy),
                           field("createdSince", &R::CreatedSince));
  }
};

struct ListResult {
  wire::List<ecsstate::Task> Tasks;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("tasks", &ListResult::Tasks)); }
};

}  // namespace qx::ecsstate
