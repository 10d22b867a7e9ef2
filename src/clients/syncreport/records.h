// The sync-report service's records for its run methods ("Connector.*").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "wire/field.h"

namespace qx::syncreport {

// "kind::warehouse" and the project, as "Connector.GetLastRun" and
// "Connector.GetLastSuccessRun" take them.
struct LastRunParams {
  std::string KindID;  // made by kindID()
  std::string ProjectID;

  static constexpr auto wireFields();  // in fields.h
};

// "redshift::W1" for a Redshift warehouse W1.
std::string kindID(std::string_view kind, std::string_view warehouseID);

struct RunsPageParams {
  std::string Connector = "redshift";  // the service keys pages by this text for every kind
  std::string ConnectorID;             // the warehouse ID
  std::string ProjectID;
  int64_t NumItems = 0;
  bool Ascending = false;
  std::string ExclusiveStartID;

  static constexpr auto wireFields();  // in fields.h
};

// A run record of the service; only its run ID is read.
struct Run {
  int64_t RunID = 0;
  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::syncreport
