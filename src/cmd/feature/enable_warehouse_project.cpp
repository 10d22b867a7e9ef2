#include "cmd/feature/feature.h"
#include "dal/warehouses.h"

namespace qx::cmd::feature {

Result<void> EnableWarehouseProject(Runner& r, const EnableWarehouseProjectParams& p) {
  if (p.WarehouseID.empty()) return fail("warehouse ID is required");
  auto warehouse = dal::GetWarehouse(r.d(), p.WarehouseID);
  if (!warehouse) return failWrap("unable to get warehouse settings", warehouse.error());
  if (!warehouse->ProjectOverrides) warehouse->ProjectOverrides.emplace();
  auto& overrides = *warehouse->ProjectOverrides;
  for (const auto& id : p.ProjectIDs) {
    // An existing override keeps its other fields.
    overrides[id].Disabled = p.Disable;
  }
  if (auto ok = dal::UpdateWarehouse(r.d(), *warehouse); !ok)
    return failWrap("unable to update warehouse settings", ok.error());
  r.io->out(r.io->pal().green("warehouse settings updated") + "\n");
  return {};
}

}  // namespace qx::cmd::feature
