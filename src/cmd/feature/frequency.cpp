#include <chrono>

#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"

namespace qx::cmd::feature {

Result<void> frequency(Runner& r, const FrequencyParams& p) {
  if (p.Frequency < Duration(0)) return fail("--frequency must not be negative");
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    w.Frequency = std::chrono::duration_cast<std::chrono::seconds>(p.Frequency).count();
    // Without a hand-set frequency the pipeline's frequency updater resets it
    // on its next run.
    w.CustomFrequency = p.Custom;
    return {};
  });
}

}  // namespace qx::cmd::feature
