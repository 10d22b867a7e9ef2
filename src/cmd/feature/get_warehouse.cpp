/*
 * Resolves a warehouse under the feature-command rules, either from its ID or through a picker
 * over a workspace's warehouses, then loads its full settings record. A picker error is passed up
 * unwrapped.
 */
#include "cmd/shared/choose_warehouse.h"
#include "cmd/feature/feature.h"
#include "dal/warehouses.h"

namespace qx::cmd::feature {

Result<db::Setting> getWarehouse(Runner& r, std::string_view workspaceSlug, std::string_view warehouseID) {
  auto chosen = chooseWarehouse(r.d(), r.prompt(), warehouseID, workspaceSlug, warehouseRules::kFeature);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto warehouse = dal::GetWarehouse(r.d(), chosen->ID);
  if (!warehouse) return failWrap("failed to get warehouse", warehouse.error());
  return warehouse;
}

}  // namespace qx::cmd::feature
