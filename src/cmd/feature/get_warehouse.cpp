#include "cmd/feature/feature.h"
#include "dal/pickers.h"
#include "dal/warehouses.h"

namespace qx::cmd::feature {

Result<db::Setting> GetWarehouse(Runner& r, std::string_view workspaceSlug, std::string_view warehouseID) {
  std::string id(warehouseID);
  if (id.empty()) {
    if (workspaceSlug.empty()) return fail("workspace slug required when not specifying warehouse id");
    auto picked = dal::PickWarehouseByWorkspace(r.d(), *r.io, workspaceSlug, "");
    if (!picked) return failWrap("failed to pick warehouse id", picked.error());
    id = std::move(*picked);
  }
  auto warehouse = dal::GetWarehouse(r.d(), id);
  if (!warehouse) return failWrap("failed to get warehouse", warehouse.error());
  return warehouse;
}

}  // namespace qx::cmd::feature
