/*
 * Shows the syncs running now for one warehouse. Running settles the warehouse ID with
 * chooseWarehouse under its running rules, then fetches the running syncs filtered by run type,
 * warehouse kind and run group. It hands them to printSyncs, which draws one table row per sync
 * with start times relative to now. newRunningCommand binds the five flags to a shared record that
 * is copied into each call.
 */
#include "cmd/running.h"

#include "cmd/commands.h"
#include "cmd/shared/choose_warehouse.h"
#include "dal/runs.h"
#include "print/runs.h"
#include "print/table.h"
#include "print/time.h"
#include "print/warehouses.h"

namespace qx::cmd {

void printSyncs(IO& io, const std::vector<taskrunner::RequestMetadata>& syncs, const Time& now) {
  const Palette& pal = io.pal();
  // An empty list prints only the yellow message, with no table or header.
  if (syncs.empty()) {
    io.out(pal.yellow("no syncs found") + "\n");
    return;
  }
  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"Warehouse (Kind)", "Project ID", "Type", "Run ID", "Run Group", "Started"});
  for (const auto& s : syncs) {
    // Each row has the warehouse ID followed by its kind in parentheses, the run ID as a decimal
    // number, and the start age measured from now, not from the clock.
    t.append({fmt::format("{} ({})", s.WarehouseID, print::WarehouseKind(pal, s.DatabaseKind)), s.ProjectID,
              print::RunType(pal, s.Type), std::to_string(s.RunID), pal.cyan(s.RunGroup),
              print::relativeTime(s.StartedAt, now)});
  }
  io.out(t.render());
}

Result<void> Running(Runner& r, RunningParams p, const Time& now) {
  const dal::DAL& d = r.d();
  IO& io = *r.io;
  auto chosen = chooseWarehouse(d, r.prompt(), p.WarehouseID, p.WorkspaceSlug, warehouseRules::kRunning);
  // A failed choice is returned as is, without the "unable to get running syncs" prefix.
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // The chosen ID replaces the flag's value, so a warehouse picked from a workspace is the one
  // queried.
  p.WarehouseID = std::move(chosen->ID);
  auto syncs = dal::GetRunningSyncs(d, p.RunType, p.WarehouseID, p.WarehouseKind, p.RunGroup);
  if (!syncs) return failWrap("unable to get running syncs", syncs.error());
  printSyncs(io, *syncs, now);
  return {};
}

std::unique_ptr<cmdline::Command> newRunningCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("running", "Show currently running syncs",
                                          "Print the syncs that are currently running.");
  auto p = std::make_shared<RunningParams>();
  auto& f = c->flags();
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker of warehouses from workspace");
  f.string(&p->WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  f.string(&p->WarehouseKind, "warehouse-kind", 'k', "", "will show a single warehouse kind (eg: redshift)");
  f.string(&p->RunGroup, "run-group", 'g', "", "specific run group");
  f.string(&p->RunType, "run-type", 't', "", "run type (eg: run, replay)");
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Running(r, *p); });
  return c;
}

}  // namespace qx::cmd
