// The field tables of the ecsstate records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/ecsstate/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::ecsstate {

constexpr auto Container::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("exitCode", &Container::ExitCode), field("reason", &Container::Reason));
}

constexpr auto Task::wireFields() {
  using namespace qx::wire;
  using R = Task;
  return std::make_tuple(field("taskArn", &R::TaskArn), field("lastStatus", &R::LastStatus),
                         field("containers", &R::Containers), field("createdAt", &R::CreatedAt),
                         field("startedAt", &R::StartedAt), field("stoppedAt", &R::StoppedAt),
                         field("taskDefinitionArn", &R::TaskDefinitionArn),
                         field("containerInstanceArn", &R::ContainerInstanceArn));
}

constexpr auto GetParams::wireFields() { return std::make_tuple(wire::field("taskArn", &GetParams::TaskARN)); }

constexpr auto GetResult::wireFields() { return std::make_tuple(wire::field("task", &GetResult::Task)); }

constexpr auto ListParams::wireFields() {
  using namespace qx::wire;
  using R = ListParams;
  return std::make_tuple(field("cluster", &R::Cluster), field("family", &R::Family), field("group", &R::Group),
                         field("desiredStatus", &R::DesiredStatus), field("startedBy", &R::StartedBy),
                         field("createdSince", &R::CreatedSince));
}

constexpr auto ListResult::wireFields() { return std::make_tuple(wire::field("tasks", &ListResult::Tasks)); }

}  // namespace qx::ecsstate

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_ECSSTATE(X) \
  X(qx::ecsstate::Container) \
  X(qx::ecsstate::Task) \
  X(qx::ecsstate::GetParams) \
  X(qx::ecsstate::GetResult) \
  X(qx::ecsstate::ListParams) \
  X(qx::ecsstate::ListResult)
QX_WIRE_RECORDS_ECSSTATE(QX_WIRE_EXTERN_RECORD)
