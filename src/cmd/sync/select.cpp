/*
 * Resolves which run a sync subcommand acts on. With a workspace slug, a missing warehouse and
 * then a missing project are picked by the operator; without one, the IDs pass through. Finally, a
 * run ID of 0 is replaced by the latest run of the given type.
 */
#include <string>

#include "cmd/sync/sync.h"
#include "cmd/shared/choose_warehouse.h"
#include "cmd/shared/pickers.h"
#include "dal/projects.h"
#include "dal/runs.h"

namespace qx::cmd::sync {

Result<Selection> getSync(Runner& r, std::string_view workspaceSlug, std::string_view warehouseID,
                          std::string_view projectID, int64_t runID, std::string_view runType) {
  Selection s{std::string(warehouseID), std::string(projectID), runID};

  // A workspace slug lets the operator pick whatever was not given; without
  // one the IDs are used as they are, even empty.
  if (!workspaceSlug.empty()) {
    Prompter& prompt = r.prompt();
    // chooseWarehouse receives the given warehouse ID and the sync rules, and its result always
    // replaces the ID.
    auto chosen = chooseWarehouse(r.d(), prompt, s.WarehouseID, workspaceSlug, warehouseRules::kSync);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    s.WarehouseID = std::move(chosen->ID);
    if (s.ProjectID.empty()) {
      auto projects = dal::GetWarehouseProjects(r.d(), s.WarehouseID);
      if (!projects) return failWrap("unable to get workspace", projects.error());
      auto picked = PickProjectID(prompt, *projects);
      if (!picked) return failWrap("unable to choose project", picked.error());
      // An empty pick without an error still fails, so no run lookup happens with an empty
      // project.
      if (picked->empty()) return fail("unable to choose project");
      s.ProjectID = std::move(*picked);
    }
  }

  if (s.RunID == 0) {
    auto latest = dal::GetLatestRunID(r.d(), s.WarehouseID, s.ProjectID, runType);
    if (!latest) return failWrap("unable to get latest run id", latest.error());
    // A latest run ID of 0 is treated as no run found.
    if (latest->RunID == 0) return fail("unable to get latest run id");
    s.RunID = latest->RunID;
  }
  return s;
}

}  // namespace qx::cmd::sync
