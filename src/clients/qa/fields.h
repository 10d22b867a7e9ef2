// The field tables of the qa records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/qa/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::qa {

constexpr auto RunArgs::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ProjectID", &RunArgs::ProjectID), field("WarehouseID", &RunArgs::WarehouseID),
                         field("WorkspaceSlug", &RunArgs::WorkspaceSlug), field("From", &RunArgs::From),
                         field("To", &RunArgs::To), field("DbType", &RunArgs::DbType),
                         field("CollectionFilter", &RunArgs::CollectionFilter), field("Branch", &RunArgs::Branch));
}

constexpr auto RunResp::wireFields() { return std::make_tuple(wire::field("ID", &RunResp::ID)); }

constexpr auto StatusArgs::wireFields() { return std::make_tuple(wire::field("ID", &StatusArgs::ID)); }

constexpr auto StatusResp::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ProjectID", &StatusResp::ProjectID),
                         field("WarehouseID", &StatusResp::WarehouseID),
                         field("IsRunning", &StatusResp::IsRunning), field("ExitCode", &StatusResp::ExitCode),
                         field("Results", &StatusResp::Results), field("QAARN", &StatusResp::QAARN),
                         field("QAGroupID", &StatusResp::QAGroupID), field("GroupID", &StatusResp::GroupID));
}

constexpr auto CompleteArgs::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ID", &CompleteArgs::ID), field("Results", &CompleteArgs::Results));
}

constexpr auto CompleteResp::wireFields() { return std::make_tuple(); }

constexpr auto UpdateTraceArgs::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ID", &UpdateTraceArgs::ID), field("MasterGroupID", &UpdateTraceArgs::MasterGroupID),
                         field("QAGroupID", &UpdateTraceArgs::QAGroupID));
}

constexpr auto UpdateTraceResp::wireFields() { return std::make_tuple(); }

}  // namespace qx::qa

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_QA(X) \
  X(qx::qa::RunArgs) \
  X(qx::qa::RunResp) \
  X(qx::qa::StatusArgs) \
  X(qx::qa::StatusResp) \
  X(qx::qa::CompleteArgs) \
  X(qx::qa::CompleteResp) \
  X(qx::qa::UpdateTraceArgs) \
  X(qx::qa::UpdateTraceResp)
QX_WIRE_RECORDS_QA(QX_WIRE_EXTERN_RECORD)
