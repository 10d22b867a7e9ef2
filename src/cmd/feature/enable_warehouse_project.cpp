/*
 * Turns syncs of each listed project into a warehouse on or off through its project overrides,
 * within the shared read, change, write cycle.
 */
#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> enableWarehouseProject(Runner& r, const EnableWarehouseProjectParams& p) {
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    // Even with no project IDs, a record without overrides is written back with an empty set.
    if (!w.ProjectOverrides) w.ProjectOverrides.emplace();
    auto& overrides = *w.ProjectOverrides;
    for (const auto& id : p.ProjectIDs) {
      // An existing override keeps its other fields.
      overrides[id].Disabled = p.Disable;
    }
    return {};
  });
}

}  // namespace qx::cmd::feature
