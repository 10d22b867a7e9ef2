/*
 * Starts a replay of past data for each chosen project. Replay settles the warehouse and projects,
 * works out the time range, then handles each project in one of two ways. Without chunks it asks
 * the task runner for a run and prints the follow-up line. With chunks it launches the ECS replay
 * task with a command line from replayTaskCommand and waits until that task has started before
 * going on to the next project. newReplayCommand binds the flags to a shared record that the run
 * callback copies on each execution.
 */
#include "cmd/replay.h"

#include "cmd/commands.h"
#include "cmd/shared/ecs_tasks.h"
#include "cmd/shared/run_common.h"
#include "cmd/shared/sync_hint.h"
#include "dal/runs.h"
#include "print/sanitize.h"

namespace qx::cmd {

std::vector<std::string> replayTaskCommand(const ReplayParams& p, std::string_view projectID, const Time& from,
                                           const Time& to) {
  // Both bounds go in minute form. Chunks is passed through as typed and is not checked here.
  std::vector<std::string> cmd = {"replay", "--warehouse-id", p.WarehouseID,
                                  "--project-id", std::string(projectID),
                                  "--from", from.minuteForm(),
                                  "--to", to.minuteForm(),
                                  "--chunks", p.Chunks};
  // Names are snake-cased and sorted in byte order before they are passed, one --collection each.
  // For example "userId" and "Order Completed" become "order_completed" then "user_id".
  for (const auto& c : normalizeCollections(p.Collections)) {
    cmd.push_back("--collection");
    cmd.push_back(c);
  }
  // If both flags are set, only --only-events is passed. The task-runner path, through
  // runRequestFrom, sets both exclusions instead.
  if (p.OnlyEvents) {
    cmd.push_back("--only-events");
  } else if (p.OnlyObjects) {
    cmd.push_back("--only-objects");
  }
  if (!p.Group.empty()) {
    cmd.push_back("--group");
    cmd.push_back(p.Group);
  }
  if (!p.Notify.empty()) {
    cmd.push_back("--notify");
    cmd.push_back(p.Notify);
  }
  if (p.ForceReport) cmd.push_back("--force-reports");
  if (p.Reverse) cmd.push_back("--reverse");
  return cmd;
}

Result<void> Replay(Runner& r, ReplayParams p, const Time& now, Duration pollInterval) {
  const dal::DAL& d = r.d();
  IO& io = *r.io;
  // With a workspace slug, this may prompt for a missing warehouse or projects and write the
  // answers into p. Any failure ends the command before anything starts.
  if (auto ok = chooseWarehouseAndProjects(d, r.prompt(), p.WorkspaceSlug, p.WarehouseID, p.ProjectIDs); !ok) return ok;

  auto range = getTimeRange(p.Full, p.From, p.To, now);
  if (!range) return failWrap("unable to determine replay time range", range.error());
  const auto& [from, to] = *range;

  // One request serves every project on the non-chunked path. Notify and force-report reach the
  // chunked path only through the task's command line.
  taskrunner::ReplayRequest req;
  req.Run = runRequestFrom(p);
  req.ForceReport = p.ForceReport;
  req.Notify = p.Notify;

  for (const auto& projectID : p.ProjectIDs) {
    // Here the task, not the task runner, splits the range, so no run ID is printed for this
    // project.
    if (!p.Chunks.empty()) {
      auto arn = dal::RunECSTask(d, kReplayCluster, kReplayTaskDefinition, replayTaskCommand(p, projectID, from, to),
                                 {});
      if (!arn) return failWrap("failed to start replay task", arn.error());
      // A failed start or wait ends the command, and later projects are not started. Both failures
      // carry the same message.
      if (auto w = WaitForECSTask(d, io, *arn, pollInterval); !w)
        return failWrap("failed to start replay task", w.error());
      continue;
    }
    // Every error here ends the command, including a project that already has a task running,
    // which `run` skips instead.
    auto runID = dal::ReplayTask(d, p.WarehouseID, projectID, from, to, req);
    if (!runID) return failWrap("unable to start replay", runID.error());
    printSyncRequested(io, "replay", "", p.WarehouseID, projectID, *runID);
  }
  return {};
}

std::unique_ptr<cmdline::Command> newReplayCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("replay", "Start a warehouse replay (aka: backfill)");
  auto p = std::make_shared<ReplayParams>();
  auto& f = c->flags();
  bindSyncRequestFlags(f, *p, "specific project");
  f.string(&p->From, "from", 'f', "", "replay lower bound (formatted as 2019-07-01T13:05)");
  f.string(&p->To, "to", 't', "", "replay upper bound (formatted as 2019-07-01T13:05)");
  f.boolean(&p->ForceReport, "force-report", 0, false, "force reporting");
  f.boolean(&p->Full, "full", 0, false, "full backfill");
  f.string(&p->Notify, "notify", 'n', "",
           "slack username to notify when the replay completes. (eg: 'kit.marlow')");
  f.string(&p->Chunks, "chunks", 0, "",
           "time range to split up the replay into (hours, days, weeks, months, years)");
  f.boolean(&p->Reverse, "reverse", 0, false,
            "when using chunks, process the replay in reverse order (later chunks first)");
  // Replay is called with its default arguments, so now is read when the command executes, not
  // when the tree is built.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Replay(r, *p); });
  return c;
}

}  // namespace qx::cmd
