/*
 * Operator-facing ECS task steps. Each one prints what it is about to do and calls the data
 * layer's operation of the same name. A failure from that call is returned unchanged. On success
 * it prints follow-up lines, built from the task ARN split into cluster and task ID. Any ARN,
 * cluster or ID that goes into printed text passes through the caret or hint-word helpers first.
 */
#include "cmd/shared/ecs_tasks.h"

#include <fmt/format.h>

#include "print/sanitize.h"

namespace qx::cmd {
namespace {

// "cluster/task" for the log tool, one shell word: the ARN came from a service.
std::string logTarget(const dal::TaskID& id) { return print::hintWord(id.Cluster + "/" + id.ID); }

}  // namespace

Result<void> WaitForECSTask(const dal::DAL& d, IO& io, std::string_view taskARN, Duration pollInterval) {
  const Palette& pal = io.pal();
  io.outf("Waiting for task: {}\n", pal.cyan(print::caret(taskARN)));
  // The callback prints one dot per poll after the waiting line. A failed wait returns at once, so
  // no hints are printed.
  if (auto r = dal::WaitForECSTask(d, taskARN, pollInterval, [&io] { io.out("."); }); !r) return r;

  // The ARN is parsed only after the wait ends. An ARN that does not parse therefore fails after
  // the dots, not before them.
  auto id = dal::parseTaskID(taskARN);
  if (!id) return std::unexpected(std::move(id.error()));
  io.outf(" {}\n", pal.green("running!"));
  io.out("\n");
  io.out("Check logs using:\n");
  io.outf("pellork fetch -t {} -avf\n", logTarget(*id));
  io.out("\n");
  io.out("Stop task using:\n");
  io.outf("quorvex stop-task --cluster {} --task {}\n", print::hintWord(id->Cluster), print::hintWord(id->ID));
  io.out("\n");
  return {};
}

Result<void> StopECSTask(const dal::DAL& d, IO& io, std::string_view cluster, std::string_view taskID) {
  const Palette& pal = io.pal();
  io.outf("Stopping task {} in the {} cluster.\n", pal.cyan(print::caret(taskID)), pal.cyan(print::caret(cluster)));
  if (auto r = dal::StopECSTask(d, cluster, taskID); !r) return r;
  io.outf("> {}\n", pal.green("Task successfully stopped!"));
  io.out("\n");
  return {};
}

// The DAL is unused. Nothing is fetched; only the parsed ARN feeds the hint.
Result<void> StreamTaskLogs(const dal::DAL&, IO& io, std::string_view taskARN) {
  auto id = dal::parseTaskID(taskARN);
  if (!id) return std::unexpected(std::move(id.error()));
  // One write, so lines of workers printing at the same time stay together.
  io.out(io.pal().yellow("quorvex has not been updated to use pellork.\n") +
         fmt::format("Check logs via:\npellork fetch -t {} -avf\n", logTarget(*id)));
  return {};
}

}  // namespace qx::cmd
