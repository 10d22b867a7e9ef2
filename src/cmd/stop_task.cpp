/*
 * Defines `stop-task`: the task IDs given with --task are stopped in order through StopECSTask,
 * and the first failure ends the loop.
 */
#include "cmd/stop_task.h"

#include "cmd/commands.h"
#include "cmd/shared/ecs_tasks.h"

namespace qx::cmd {

Result<void> stopTask(Runner& r, const StopTaskParams& p) {
  for (const auto& id : p.TaskIDs)
    if (auto s = StopECSTask(r.d(), *r.io, p.Cluster, id); !s) return s;
  return {};
}

std::unique_ptr<cmdline::Command> newStopTaskCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("stop-task", "Stop running ECS tasks");
  // Shared ownership lets the run closure keep the parsed flag values alive after this function
  // returns.
  auto p = std::make_shared<StopTaskParams>();
  c->flags().string(&p->Cluster, "cluster", 'c', "", "specify the ecs cluster");
  c->flags().stringList(&p->TaskIDs, "task", 't', "specify the task ID(s)");
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return stopTask(r, *p); });
  return c;
}

}  // namespace qx::cmd
