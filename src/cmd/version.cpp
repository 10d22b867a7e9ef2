/*
 * Implements `version`: the warehouse is chosen by ID or picked from a workspace, then read in
 * full, given the pipeline version and/or channel from the flags, and written back whole. Fields
 * the flags leave out keep the values just read.
 */
#include "cmd/version.h"

#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/shared/choose_warehouse.h"
#include "dal/warehouses.h"

namespace qx::cmd {

Result<void> Version(Runner& r, const VersionParams& p) {
  IO& io = *r.io;
  // Pipeline 0 and an empty channel both mean "not given", so neither can be set to those values;
  // with neither given, nothing is prompted for or read.
  if (p.Pipeline == 0 && p.Channel.empty()) return fail("a pipeline or channel is required");

  auto chosen = chooseWarehouse(r.d(), r.prompt(), p.WarehouseID, p.WorkspaceSlug, warehouseRules::kVersion);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::string warehouseID = std::move(chosen->ID);

  auto warehouse = dal::GetWarehouse(r.d(), warehouseID);
  if (!warehouse) return failWrap("unable to get warehouse", warehouse.error());

  if (p.Pipeline != 0) {
    io.out(fmt::format("setting connector pipeline to v{}\n", p.Pipeline));
    warehouse->WarehouseVersion = p.Pipeline;
  }
  if (!p.Channel.empty()) {
    io.out(fmt::format("setting version channel to v{}\n", p.Channel));
    warehouse->VersionChannel = p.Channel;
  }

  if (auto ok = dal::UpdateWarehouse(r.d(), *warehouse); !ok) return failWrap("unable to update warehouse", ok.error());
  io.out(io.pal().green(fmt::format("warehouse {} has been updated", warehouseID)) + "\n");
  return {};
}

std::unique_ptr<cmdline::Command> newVersionCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("version", "Version sets the pipeline and/or channel or a warehouse");
  // The params are shared with the run callback, which keeps the flag targets alive after this
  // function returns; the callback holds r by reference, so the Runner must outlive the command.
  auto p = std::make_shared<VersionParams>();
  auto& f = c->flags();
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses from workspace");
  f.string(&p->WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  f.string(&p->Channel, "channel", 'c', "", "specific version channel");
  f.int64(&p->Pipeline, "pipeline", 'p', 0, "connector pipeline version");
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Version(r, *p); });
  return c;
}

}  // namespace qx::cmd
