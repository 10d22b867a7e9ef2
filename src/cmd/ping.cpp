/*
 * Implements `ping`: it resolves a warehouse ID, from the flag or by a pick within the workspace,
 * asks the data layer to ping it and prints a green success line.
 */
#include "cmd/ping.h"

#include "cmd/shared/choose_warehouse.h"
#include "cmd/commands.h"
#include "dal/warehouses.h"

namespace qx::cmd {

Result<void> Ping(Runner& r, const PingParams& p) {
  IO& io = *r.io;
  auto chosen = chooseWarehouse(r, p.WarehouseID, p.WorkspaceSlug);
  if (!chosen) return std::unexpected(chosen.error());
  const std::string& warehouseID = *chosen;
  // The ping's error is returned unchanged, so nothing is printed when the ping fails.
  if (auto ok = dal::PingWarehouse(r.d(), warehouseID); !ok) return ok;
  io.out(io.pal().green("ping successful!") + "\n");
  return {};
}

std::unique_ptr<cmdline::Command> newPingCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("ping", "Test connecting to a warehouse");
  auto p = std::make_shared<PingParams>();
  auto& f = c->flags();
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses/projects from workspace");
  f.string(&p->WarehouseID, "warehouse-id", 'w', "", "warehouse");
  // The flags fill the shared params before the run closure reads them.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Ping(r, *p); });
  return c;
}

}  // namespace qx::cmd
