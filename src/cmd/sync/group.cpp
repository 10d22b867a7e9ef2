/*
 * Builds the `sync` command tree. The group command itself prints a run's status, and the logs,
 * stop, tasks and wait subcommands act on the same selection. All five closures hold the same
 * sync::Params, which the group's persistent flags fill, so one set of warehouse, project and run
 * flags drives every operation. Each subcommand with flags of its own keeps them in a second
 * shared object, captured beside p.
 */
#include <memory>

#include "cmd/commands.h"
#include "cmd/sync/sync.h"

namespace qx::cmd {
namespace {

using RunArgs = const std::vector<std::string>&;

std::unique_ptr<cmdline::Command> newLogsCommand(Runner& r, std::shared_ptr<sync::Params> p) {
  auto c = std::make_unique<cmdline::Command>("logs", "Print logs for the sync.");
  auto lp = std::make_shared<sync::LogsParams>();
  // The phase defaults to "loader", so logs shows the loader's tasks unless another phase is
  // named.
  c->flags().string(&lp->Phase, "phase", 'P', "loader", "show logs for the given phase");
  c->setRun([&r, p, lp](cmdline::Command&, RunArgs) { return sync::Logs(r, *p, *lp); });
  return c;
}

std::unique_ptr<cmdline::Command> newStopCommand(Runner& r, std::shared_ptr<sync::Params> p) {
  auto c = std::make_unique<cmdline::Command>("stop", "Stop the specified run.");
  c->setRun([&r, p](cmdline::Command&, RunArgs) { return sync::Stop(r, *p); });
  return c;
}

std::unique_ptr<cmdline::Command> newTasksCommand(Runner& r, std::shared_ptr<sync::Params> p) {
  auto c = std::make_unique<cmdline::Command>("tasks", "Show the related ECS tasks for this sync.");
  auto tp = std::make_shared<sync::syncTasksParams>();
  c->flags().boolean(&tp->Failed, "failed", 0, false, "only show failed tasks");
  c->flags().string(&tp->Phase, "phase", 0, "", "only show tasks for a given phase (eg: scanner, downloader");
  c->setRun([&r, p, tp](cmdline::Command&, RunArgs) { return sync::Tasks(r, *p, *tp); });
  return c;
}

std::unique_ptr<cmdline::Command> newWaitCommand(Runner& r, std::shared_ptr<sync::Params> p) {
  auto c = std::make_unique<cmdline::Command>("wait", "Block until the specified sync has completed.");
  c->setRun([&r, p](cmdline::Command&, RunArgs) { return sync::Wait(r, *p); });
  return c;
}

}  // namespace

std::unique_ptr<cmdline::Command> newSyncCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("sync", "Manage individual connector syncs");
  // One selection for the whole group: the group command and every
  // subcommand read the same persistent flags. The commands' operations keep
  // it alive as long as the tree.
  auto p = std::make_shared<sync::Params>();
  auto& pf = c->persistentFlags();
  pf.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses/projects from workspace");
  pf.string(&p->WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  pf.string(&p->ProjectID, "project-id", 'p', "", "specific project");
  // A run ID of 0, the default, makes getSync look up the latest run of --run-type.
  pf.int64(&p->RunID, "run-id", 'r', 0, "specific run (default is latest run)");
  pf.string(&p->RunType, "run-type", 't', "run", "use 'replay' to get latest replay");
  c->setRun([&r, p](cmdline::Command&, RunArgs) { return sync::Status(r, *p); });

  // Each subcommand gets the same p pointer, which is how the group's flags reach it.
  c->add(newLogsCommand(r, p));
  c->add(newStopCommand(r, p));
  c->add(newTasksCommand(r, p));
  c->add(newWaitCommand(r, p));
  return c;
}

}  // namespace qx::cmd
