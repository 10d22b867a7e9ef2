#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> redshiftVarchar(Runner& r, const VarcharLimitParams& p) {
  if (p.Limit < 0) return fail("--limit must not be negative (0 = default)");
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse", [&](db::Setting& w) -> Result<void> {
    // 0 stands for the warehouse's default length (and is not written).
    optionsOf(w).VarcharLimit = p.Limit;
    return {};
  });
}

}  // namespace qx::cmd::feature
