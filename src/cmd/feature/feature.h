// The `feature` group: switches of one warehouse connection's settings,
// feature-flag rulesets, and project switches. Every operation runs on the
// group's Runner and writes to its output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clients/database/records.h"
#include "clients/featureflags/ruleset.h"
#include "cmd/runner.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd::feature {

// Warehouse setting switches: each reads the warehouse, changes named fields
// and writes the whole record back, then prints "warehouse settings updated".

struct BigqueryLocationParams {
  std::string WarehouseID;
  std::string Location;
};
// Settings entry "location".
Result<void> BigqueryLocation(Runner& r, const BigqueryLocationParams& p);

struct DedupeWindowParams {
  std::string WarehouseID;
  Duration Window{0};
  bool All = false;
  bool None = false;
};
// Options: the dedupe window on, over -2 (none), -1 (all) or the window's
// whole seconds.
Result<void> dedupeWindow(Runner& r, const DedupeWindowParams& p);

struct EncryptPasswordParams {
  std::string WarehouseID;
  bool Force = false;
};
// Replaces the settings' plain "password" by the secrets service's
// "ciphertext" and "encrypted" true.
Result<void> EncryptPassword(Runner& r, const EncryptPasswordParams& p);

struct FrequencyParams {
  std::string WarehouseID;
  Duration Frequency = std::chrono::hours(24);
  bool Custom = true;
};
// The sync interval in whole seconds, and whether it was set by hand.
Result<void> frequency(Runner& r, const FrequencyParams& p);

struct MaxConnectionsParams {
  std::string WarehouseID;
  int64_t MaxConnections = -1;
};
Result<void> MaxConnections(Runner& r, const MaxConnectionsParams& p);

struct VarcharLimitParams {
  std::string WarehouseID;
  int64_t Limit = 0;
};
// The `varchar-limit` command: Options' default VARCHAR length.
Result<void> redshiftVarchar(Runner& r, const VarcharLimitParams& p);

struct EnableWarehouseParams {
  std::string WarehouseID;
  bool Disable = false;
};
Result<void> enableWarehouse(Runner& r, const EnableWarehouseParams& p);

// The warehouse by ID, or picked from the workspace's warehouses when only a
// slug is given.
Result<db::Setting> getWarehouse(Runner& r, std::string_view workspaceSlug, std::string_view warehouseID);

// Feature-flag rulesets.

struct QAParams {
  bool None = false;
  int64_t Low = 0;
  int64_t Medium = 0;
  int64_t High = 0;
  std::vector<std::string> Workspaces;
};
// Defines "warehouse-qa" (share of each workspace tier) and
// "warehouse-qa-workspaces" (the named workspaces).
Result<void> QA(Runner& r, const QAParams& p);
// The two rulesets QA defines, the workspaces looked up by slug.
Result<std::map<std::string, ruleset::Enabler>> qaRulesets(Runner& r, const QAParams& p);
// 0 at or below lower, 1 at or above upper, else the fraction between them
// rounded to two decimals, halves away from zero.
double percent(double value, double lower, double upper);

struct GdprBigqueryBatchParams {
  bool None = false;
  std::vector<std::string> Workspaces;
};
// Defines "warehousemgr-bigquery-batch" for the named workspaces, or off.
Result<void> gdprBigqueryBatch(Runner& r, const GdprBigqueryBatchParams& p);

// Project switches.

struct NestedObjectsParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  std::vector<std::string> ProjectIDs;
  bool Disable = false;
};
// Nested objects on (or off) for the chosen projects and the warehouse.
Result<void> NestedObjects(Runner& r, const NestedObjectsParams& p);
// The given projects, or those picked from the workspace.
Result<std::vector<db::Project>> getProjects(Runner& r, std::string_view workspaceSlug,
                                             const std::vector<std::string>& projectIDs);

struct EnableWarehouseProjectParams {
  std::string WarehouseID;
  std::vector<std::string> ProjectIDs;
  bool Disable = false;
};
// Syncs of the given projects into the warehouse on or off, through its
// project overrides.
Result<void> enableWarehouseProject(Runner& r, const EnableWarehouseProjectParams& p);

struct TelvaneSourceParams {
  std::string WorkspaceSlug;
  std::string SourceSlug = "telvane";
};
// Creates the workspace's project of the "telvane" source type unless it has one.
Result<void> TelvaneSource(Runner& r, const TelvaneSourceParams& p);

}  // namespace qx::cmd::feature
