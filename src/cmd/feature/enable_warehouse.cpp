#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> enableWarehouse(Runner& r, const EnableWarehouseParams& p) {
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    // The failure count goes back unchanged: enabling doesn't reset it.
    w.Enabled = !p.Disable;
    return {};
  });
}

}  // namespace qx::cmd::feature
