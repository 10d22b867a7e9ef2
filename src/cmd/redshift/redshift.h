// The redshift group: one-off maintenance tasks on a customer's Redshift
// warehouse (dedupe, schema-match, vacuum). Each command chooses the
// warehouse, builds the task's command line from its flags, starts the task
// in the "warehouses" ECS cluster and waits until it has started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/runner.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/ecs.h"

namespace qx::cmd::redshift {

inline constexpr std::string_view kCluster = "warehouses";
inline constexpr std::string_view kDedupeTask = "warehouse-redshift-dedupe";
inline constexpr std::string_view kSchemaMatchTask = "warehouse-redshift-schema-match";
inline constexpr std::string_view kVacuumTask = "warehouse-redshift-vacuum";

struct DedupeParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  std::vector<std::string> ProjectIDs;
  bool DryRun = false;
};

struct SchemaParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  std::vector<std::string> ProjectIDs;
  bool MatchColumns = false;
  bool MatchColumnTypes = false;
  bool MatchTables = false;
  bool MatchSchemas = false;
  bool ForceColumnTypes = false;
  bool MigrateTables = false;
  bool Debug = false;  // debug logging, and nothing changed: implies a dry run
  bool DryRun = false;
};

struct VacuumParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  int64_t QuerySlots = 0;
  bool EnableDeepCopy = false;
};

// The warehouse a command works on: the given ID when it names a Redshift
// warehouse; else one the operator picks among the Redshift warehouses of the
// workspace; with neither, an error.
Result<std::string> getWarehouseID(Runner& r, std::string_view warehouseID, std::string_view workspaceSlug);

// The tasks' command lines for a chosen warehouse, one argument per element.
std::vector<std::string> dedupeCommand(const DedupeParams& p, std::string_view warehouseID);
std::vector<std::string> schemaMatchCommand(const SchemaParams& p, std::string_view warehouseID);
std::vector<std::string> vacuumCommand(const VacuumParams& p, std::string_view warehouseID);

// schema-match's task environment: debug logging with --debug, else none.
dal::TaskEnvironment schemaMatchEnvironment(const SchemaParams& p);

// The commands. Once the task has been started it runs whatever happens to
// the command; the wait prints how to follow and stop it.
Result<void> Dedupe(Runner& r, const DedupeParams& p, Duration pollInterval = dal::kECSPollInterval);
Result<void> SchemaMatch(Runner& r, const SchemaParams& p, Duration pollInterval = dal::kECSPollInterval);
Result<void> Vacuum(Runner& r, const VacuumParams& p, Duration pollInterval = dal::kECSPollInterval);

}  // namespace qx::cmd::redshift
