/*
 * Implements the redshift maintenance commands. Each one goes through launch: it chooses a
 * Redshift warehouse, builds the task arguments from the params and that ID, starts the task
 * definition in the warehouses cluster with its environment, then waits for it through
 * WaitForECSTask. The argument builders only format values.
 */
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/redshift/redshift.h"
#include "dal/dal.h"
#include "cmd/shared/choose_warehouse.h"
#include "cmd/shared/ecs_tasks.h"
#include "dal/warehouses.h"

namespace qx::cmd::redshift {
namespace {

// Booleans are always written with a value, so a false flag is passed explicitly rather than left
// out.
std::string_view boolText(bool b) { return b ? "true" : "false"; }

// Chooses the warehouse, starts the task and waits for it to start.
Result<void> launch(Runner& r, std::string_view warehouseID, std::string_view workspaceSlug,
                    std::string_view taskDefinition,
                    const std::function<std::vector<std::string>(std::string_view)>& commandFor,
                    const dal::TaskEnvironment& environment, Duration pollInterval) {
  // Nothing is started until the warehouse is resolved; a failed pick or lookup is wrapped and
  // ends the command.
  auto id = getWarehouseID(r, warehouseID, workspaceSlug);
  if (!id) return failWrap("unable to get warehouse id", id.error());
  // The command line is built only now, from the resolved ID. A failure to start is returned
  // unwrapped, and the returned ARN names the task to wait on.
  auto arn = dal::RunECSTask(r.d(), kCluster, taskDefinition, commandFor(*id), environment);
  if (!arn) return std::unexpected(arn.error());
  return cmd::WaitForECSTask(r.d(), *r.io, *arn, pollInterval);
}

}  // namespace

Result<std::string> getWarehouseID(Runner& r, std::string_view warehouseID, std::string_view workspaceSlug) {
  // Only warehouses that match the Redshift rule are accepted or offered, and any pick prompts
  // through the runner.
  auto chosen = chooseWarehouse(r.d(), r.prompt(), warehouseID, workspaceSlug, warehouseRules::kRedshift);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return std::move(chosen->ID);
}

std::vector<std::string> dedupeCommand(const DedupeParams& p, std::string_view warehouseID) {
  // For example, warehouse w1 with projects a and b and no dry run gives --warehouse-id=w1,
  // --projects=a,b and --dry-run=false.
  return {fmt::format("--warehouse-id={}", warehouseID), fmt::format("--projects={}", fmt::join(p.ProjectIDs, ",")),
          fmt::format("--dry-run={}", boolText(p.DryRun))};
}

std::vector<std::string> schemaMatchCommand(const SchemaParams& p, std::string_view warehouseID) {
  return {fmt::format("--database-setting={}", warehouseID),
          fmt::format("--match-schemas={}", boolText(p.MatchSchemas)),
          fmt::format("--match-tables={}", boolText(p.MatchTables)),
          fmt::format("--match-columns={}", boolText(p.MatchColumns)),
          fmt::format("--match-column-types={}", boolText(p.MatchColumnTypes)),
          fmt::format("--force-column-types={}", boolText(p.ForceColumnTypes)),
          fmt::format("--migrate-tables={}", boolText(p.MigrateTables)),
          fmt::format("--project-ids={}", fmt::join(p.ProjectIDs, ",")),
          // --debug promises only to log the changes, so it never lets the
          // task make them.
          fmt::format("--dry-run={}", boolText(p.DryRun || p.Debug))};
}

// For example, 4 query slots with deep copy gives --query-slots=4 and --enable-deep-copy=true.
std::vector<std::string> vacuumCommand(const VacuumParams& p, std::string_view warehouseID) {
  return {fmt::format("--dbsetting={}", warehouseID), fmt::format("--query-slots={}", p.QuerySlots),
          fmt::format("--enable-deep-copy={}", boolText(p.EnableDeepCopy))};
}

dal::TaskEnvironment schemaMatchEnvironment(const SchemaParams& p) {
  // Only the debug case adds a variable; otherwise the task gets an empty environment, as dedupe
  // and vacuum always do.
  if (p.Debug) return {{"LOG_LEVEL", "debug"}};
  return {};
}

Result<void> Dedupe(Runner& r, const DedupeParams& p, Duration pollInterval) {
  return launch(
      r, p.WarehouseID, p.WorkspaceSlug, kDedupeTask, [&](std::string_view id) { return dedupeCommand(p, id); }, {},
      pollInterval);
}

Result<void> SchemaMatch(Runner& r, const SchemaParams& p, Duration pollInterval) {
  return launch(
      r, p.WarehouseID, p.WorkspaceSlug, kSchemaMatchTask,
      [&](std::string_view id) { return schemaMatchCommand(p, id); }, schemaMatchEnvironment(p), pollInterval);
}

Result<void> Vacuum(Runner& r, const VacuumParams& p, Duration pollInterval) {
  return launch(
      r, p.WarehouseID, p.WorkspaceSlug, kVacuumTask, [&](std::string_view id) { return vacuumCommand(p, id); }, {},
      pollInterval);
}

}  // namespace qx::cmd::redshift
