#include <chrono>

#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> dedupeWindow(Runner& r, const DedupeWindowParams& p) {
  // -1 and -2 are the pipeline's "all time" and "never"; a negative window
  // would be written as one of them (or as nonsense), so only --all and
  // --none may give them.
  if (p.Window < Duration(0))
    return fail("--window must not be negative (use --all to dedupe all time, --none to never dedupe)");
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse", [&](db::Setting& w) -> Result<void> {
    db::Options& o = optionsOf(w);
    o.EnableDedupeWindow = true;
    if (p.None) {
      o.DedupeWindow = -2;  // never deduplicate
    } else if (p.All) {
      o.DedupeWindow = -1;  // deduplicate over all time
    } else {
      o.DedupeWindow = std::chrono::duration_cast<std::chrono::seconds>(p.Window).count();
    }
    return {};
  });
}

}  // namespace qx::cmd::feature
