#include "cmd/feature/cycle.h"

#include <string>
#include <vector>

#include "dal/warehouses.h"

namespace qx::cmd::feature {

Result<void> changeWarehouse(Runner& r, std::string_view warehouseID, std::string_view readMessage,
                             const std::function<Result<void>(db::Setting&)>& change) {
  if (warehouseID.empty()) return fail("warehouse ID is required");
  auto warehouse = dal::GetWarehouse(r.d(), warehouseID);
  if (!warehouse) return failWrap(readMessage, warehouse.error());
  // A change may take a password out of the record (encrypt-password): a
  // refusal that quotes the stored record must not show it either.
  const std::vector<std::string> asRead = dal::warehouseSecrets(*warehouse);
  if (auto ok = change(*warehouse); !ok) return ok;
  if (auto ok = dal::UpdateWarehouse(r.d(), *warehouse, asRead); !ok)
    return failWrap("unable to update warehouse settings", ok.error());
  r.io->out(r.io->pal().green("warehouse settings updated") + "\n");
  return {};
}

db::Options& optionsOf(db::Setting& w) {
  if (!w.Options) w.Options.emplace();
  return *w.Options;
}

}  // namespace qx::cmd::feature
