#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> MaxConnections(Runner& r, const MaxConnectionsParams& p) {
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    optionsOf(w).MaxConnections = p.MaxConnections;
    return {};
  });
}

}  // namespace qx::cmd::feature
