/*
 * Gives the warehouse ID a command uses: the given ID, or else the picker's choice among the
 * slug's warehouses.
 */
#include "cmd/choose_warehouse.h"

#include "dal/pickers.h"

namespace qx::cmd {

Result<std::string> chooseWarehouse(Runner& r, const std::string& warehouseID, const std::string& workspaceSlug) {
  std::string id = warehouseID;
  if (id.empty() && !workspaceSlug.empty()) {
    auto picked = dal::PickWarehouseByWorkspace(r.d(), *r.io, workspaceSlug, "");
    if (!picked) return std::unexpected(picked.error());
    // A pick that succeeds but comes back empty still fails here.
    if (picked->empty()) return fail("unable to get warehouse");
    id = std::move(*picked);
  }
  if (id.empty()) return fail("Warehouse ID is required");
  return id;
}

}  // namespace qx::cmd
