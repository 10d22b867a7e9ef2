/*
 * Starts a sync of one warehouse for each chosen project through the task runner. Run settles the
 * warehouse and projects, builds one request from the flags, and sends it once per project,
 * printing the follow-up line for each run ID. newRunCommand binds the shared sync flags to a
 * record that the callback copies.
 */
#include "cmd/run.h"

#include "cmd/commands.h"
#include "cmd/shared/run_common.h"
#include "cmd/shared/sync_hint.h"
#include "dal/runs.h"
#include "print/sanitize.h"

namespace qx::cmd {

Result<void> Run(Runner& r, RunParams p) {
  const dal::DAL& d = r.d();
  IO& io = *r.io;
  if (auto ok = chooseWarehouseAndProjects(d, r.prompt(), p.WorkspaceSlug, p.WarehouseID, p.ProjectIDs); !ok) return ok;

  // Built once; only the project ID changes between calls.
  const taskrunner::RunRequest req = runRequestFrom(p);

  const Palette& pal = io.pal();
  for (const auto& projectID : p.ProjectIDs) {
    auto runID = dal::RunTask(d, p.WarehouseID, projectID, req);
    if (!runID) {
      // An already-running task is recognised only by an exact match of the error message.
      // Projects after a skipped one are still started.
      if (runID.error().message == dal::kTaskAlreadyRunning) {
        io.out(pal.yellow(fmt::format("task already running for project {} (warehouse {})", print::caret(projectID),
                                      print::caret(p.WarehouseID))) +
               "\n");
        continue;
      }
      return failWrap("unable to start run", runID.error());
    }
    printSyncRequested(io, "run", kLauncher, p.WarehouseID, projectID, *runID);
  }
  return {};
}

std::unique_ptr<cmdline::Command> newRunCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("run", "Start a warehouse sync");
  auto p = std::make_shared<RunParams>();
  bindSyncRequestFlags(c->flags(), *p, "specific projects");
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Run(r, *p); });
  return c;
}

}  // namespace qx::cmd
