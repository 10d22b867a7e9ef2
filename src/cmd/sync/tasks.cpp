#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "dal/ecs.h"
#include "dal/runs.h"
#include "print/duration.h"
#include "print/ecs.h"
#include "print/print.h"
#include "print/table.h"
#include "print/time.h"

namespace qx::cmd::sync {
namespace {

// A task failed when its first container exited with a code other than 0; a
// container still running has no code and has not failed.
bool failed(const ecsstate::Task& task) {
  if (!task.Containers || task.Containers->empty()) return false;
  const auto& code = task.Containers->front().ExitCode;
  return code && *code != 0;
}

// Rows of a task's lifecycle: how long it was (or still is) pending, then
// running, then how it stopped.
void appendLifecycle(print::Table& t, const Palette& pal, const ecsstate::Task& task, const Time& now) {
  const std::string pending = print::ECSTaskStatus(pal, "PENDING");
  const std::string running = print::ECSTaskStatus(pal, "RUNNING");
  auto phrase = [&](const Time& at) { return print::relativeTime(at, now); };

  // A description without a creation time has nothing to measure the
  // pending time from.
  if (!task.CreatedAt) {
    t.append({"Created", pal.yellow("unknown")});
  } else if (!task.StartedAt) {
    t.append({"Created", fmt::format("{} (still {} after {})", phrase(*task.CreatedAt), pending,
                                     print::durationText(now.sub(*task.CreatedAt)))});
    return;
  } else {
    t.append({"Created", fmt::format("{} ({} for {})", phrase(*task.CreatedAt), pending,
                                     print::durationText(task.StartedAt->sub(*task.CreatedAt)))});
  }
  if (!task.StartedAt) return;

  if (!task.StoppedAt) {
    t.append({"Started", fmt::format("{} (still {} after {})", phrase(*task.StartedAt), running,
                                     print::durationText(now.sub(*task.StartedAt)))});
    return;
  }
  t.append({"Started", fmt::format("{} ({} for {})", phrase(*task.StartedAt), running,
                                   print::durationText(task.StoppedAt->sub(*task.StartedAt)))});

  // A stopped task without containers reads as one with an unknown exit code.
  std::optional<int64_t> code;
  std::optional<std::string> reason;
  if (task.Containers && !task.Containers->empty()) {
    code = task.Containers->front().ExitCode;
    reason = task.Containers->front().Reason;
  }
  const std::string exit = print::ExitCode(pal, code);
  if (reason) {
    t.append({"Stopped", fmt::format("{} (Reason: {}) (Exit Code: {})", phrase(*task.StoppedAt), pal.red(*reason),
                                     exit)});
  } else {
    t.append({"Stopped", fmt::format("{} (Exit Code: {})", phrase(*task.StoppedAt), exit)});
  }
}

}  // namespace

std::string getTaskDefinition(const ecsstate::Task& task) {
  if (!task.TaskDefinitionArn) return "";
  std::string_view arn = *task.TaskDefinitionArn;
  if (!arn.starts_with("arn:")) return "";
  // arn:partition:service:region:account:resource, the resource keeping any
  // further colons (the revision of "task-definition/loader:3").
  size_t pos = 0;
  for (int i = 0; i < 5; ++i) {
    pos = arn.find(':', pos);
    if (pos == std::string_view::npos) return "";
    ++pos;
  }
  const std::string_view resource = arn.substr(pos);
  const size_t slash = resource.find('/');
  if (slash == std::string_view::npos) return "";
  const std::string_view second = resource.substr(slash + 1);
  return std::string(second.substr(0, second.find('/')));
}

void printTask(IO& io, const taskrunner::ConfigFile& file, const ecsstate::Task& task, const Time& now) {
  const Palette& pal = io.pal();
  print::Table t;
  t.setAutoWrap(false);
  t.append({"Last Status", print::ECSTaskStatus(pal, task.LastStatus)});
  appendLifecycle(t, pal, task, now);
  if (auto def = getTaskDefinition(task); !def.empty()) t.append({"Task Definition", pal.cyan(def)});
  t.append({"Task ARN", file.ARN});
  if (task.ContainerInstanceArn && !task.ContainerInstanceArn->empty())
    t.append({"Container Instance ARN", *task.ContainerInstanceArn});
  t.append({"Started By", file.StartedByTag});
  t.append({"Input File", file.URL});
  t.append({"Phase", file.Phase});
  io.out(t.render());
}

void printMissingTask(IO& io, const taskrunner::ConfigFile& file) {
  const Palette& pal = io.pal();
  print::Table t;
  t.setAutoWrap(false);
  t.append({"Task ARN", pal.yellow("unknown")});
  t.append({"Last Task Status", pal.yellow("unknown")});
  t.append({"Started By", file.StartedByTag});
  t.append({"Input File", file.URL});
  t.append({"Phase", file.Phase});
  io.out(t.render());
}

Result<void> Tasks(Runner& r, const Params& p, const syncTasksParams& tp, const Time& now) {
  IO& io = *r.io;
  auto sel = getSync(r, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());
  auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
  if (!state) return failWrap("unable to get run state", state.error());

  if (!state->ConfigFiles || state->ConfigFiles->empty()) {
    // The line break is written inside the colour, as part of the notice.
    io.out(io.pal().yellow("no tasks found for this sync\n"));
    return {};
  }
  for (const auto& file : *state->ConfigFiles) {
    if (!tp.Phase.empty() && file.Phase != tp.Phase) continue;
    // A task not started yet is shown even when only failed ones are asked for.
    if (file.ARN.empty()) {
      printMissingTask(io, file);
      continue;
    }
    auto task = dal::GetTaskInfo(r.d(), file.ARN);
    if (!task) return failWrap("unable to get ecs task info", task.error());
    if (tp.Failed && !failed(*task)) continue;
    printTask(io, file, *task, now);
  }
  return {};
}

}  // namespace qx::cmd::sync
