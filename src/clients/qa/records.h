// The QA service's records. The service keys every member by the field name
// exactly as written here.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>


#include "core/time.h"
#include "wire/field.h"
#include "wire/value.h"

namespace qx::qa {

// Asks for one QA run: the project's sync on a branch over [From, To] into a
// QA warehouse of the kind DbType.
struct RunArgs {
  std::string ProjectID;
  std::string WarehouseID;
  std::string WorkspaceSlug;  // this program always sends it empty
  Time From;                  // RFC 3339 with the offset it was given in
  Time To;
  std::string DbType;
  std::string CollectionFilter;  // this program always sends it empty
  std::string Branch;

  static constexpr auto wireFields();  // in fields.h
};

struct RunResp {
  uint64_t ID = 0;  // the new QA run

  static constexpr auto wireFields();  // in fields.h
};

struct StatusArgs {
  int64_t ID = 0;

  static constexpr auto wireFields();  // in fields.h
};

// The outcome of one QA run and the two sync run groups it compares: the QA
// sync's (QAGroupID) and the production sync's (GroupID).
struct StatusResp {
  std::string ProjectID;
  std::string WarehouseID;
  bool IsRunning = false;
  int64_t ExitCode = 0;
  wire::JsonValue Results;  // any JSON; kept exactly as the service sent it
  std::string QAARN;       // the QA task, for finding its logs
  std::string QAGroupID;
  std::string GroupID;

  static constexpr auto wireFields();  // in fields.h
};

// Records of the service's two other methods, which the QA task itself calls.
struct CompleteArgs {
  int64_t ID = 0;
  wire::JsonValue Results;

  static constexpr auto wireFields();  // in fields.h
};

struct CompleteResp {
  static constexpr auto wireFields();  // in fields.h
};

struct UpdateTraceArgs {
  int64_t ID = 0;
  std::string MasterGroupID;
  std::string QAGroupID;

  static constexpr auto wireFields();  // in fields.h
};

struct UpdateTraceResp {
  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::qa
