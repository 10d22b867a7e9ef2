// The field tables of the syncreport records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/syncreport/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::syncreport {

constexpr auto LastRunParams::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("kind_id", &LastRunParams::KindID), field("project_id", &LastRunParams::ProjectID));
}

constexpr auto RunsPageParams::wireFields() {
  using namespace qx::wire;
  using R = RunsPageParams;
  return std::make_tuple(field("connector", &R::Connector), field("connector_id", &R::ConnectorID),
                         field("project_id", &R::ProjectID), field("num_items", &R::NumItems),
                         field("ascending", &R::Ascending), field("exclusive_start_id", &R::ExclusiveStartID));
}

constexpr auto Run::wireFields() { return std::make_tuple(wire::field("run_id", &Run::RunID)); }

}  // namespace qx::syncreport

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_SYNCREPORT(X) \
  X(qx::syncreport::LastRunParams) \
  X(qx::syncreport::RunsPageParams) \
  X(qx::syncreport::Run)
QX_WIRE_RECORDS_SYNCREPORT(QX_WIRE_EXTERN_RECORD)
