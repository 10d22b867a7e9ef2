#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> MaxConnections(Runner& r, const MaxConnectionsParams& p) {
  // -1 is the flag's default; anything below it means nothing to the loader.
  if (p.MaxConnections < -1) return fail("--max-connections must not be below -1");
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    optionsOf(w).MaxConnections = p.MaxConnections;
    return {};
  });
}

}  // namespace qx::cmd::feature
