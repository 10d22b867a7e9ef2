#include <nlohmann/json.hpp>

#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> BigqueryLocation(Runner& r, const BigqueryLocationParams& p) {
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse", [&](db::Setting& w) -> Result<void> {
    // A record without settings gets a map holding only the location; one
    // whose settings are not a map at all is refused rather than replaced,
    // so nothing the service stored there is lost.
    if (w.Settings->is_null()) w.Settings = nlohmann::json::object();
    if (!w.Settings->is_object()) return fail("warehouse settings are not a map");
    (*w.Settings)["location"] = p.Location;
    return {};
  });
}

}  // namespace qx::cmd::feature
