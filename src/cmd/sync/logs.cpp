#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/shared/ecs_tasks.h"
#include "cmd/sync/sync.h"
#include "core/workers.h"
#include "dal/ecs.h"
#include "dal/runs.h"
#include "print/sanitize.h"

namespace qx::cmd::sync {

// Workers of `logs` at most, whatever the number of tasks.
constexpr size_t kLogWorkers = 16;

Result<void> Logs(Runner& r, const Params& p, const LogsParams& lp) {
  IO& io = *r.io;
  auto sel = getSync(r, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());
  auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
  if (!state) return failWrap("unable to get run state", state.error());

  std::vector<std::string> arns;
  if (state->ConfigFiles) {
    for (const auto& f : *state->ConfigFiles)
      if (f.Phase == lp.Phase) arns.push_back(f.ARN);
  }
  if (arns.empty()) return fail(fmt::format("no tasks for the {} phase found", lp.Phase));

  // A fixed pool of workers, however many tasks the phase has. They share
  // only the output, and every write goes out whole, so lines of different
  // tasks may interleave but never tear. A worker that cannot be started is
  // reported; the others (and this thread) still print every task's lines.
  const dal::DAL& d = r.d();
  WorkerPool pool;
  pool.maxWorkers = kLogWorkers;
  pool.onStartFailure = [&io](const std::string& why) {
    io.out(io.pal().red("unable to start a log worker: " + print::caret(why)) + "\n");
  };
  pool.run(arns.size(), [&](size_t i) {
    if (auto res = cmd::StreamTaskLogs(d, io, arns[i]); !res) io.out(io.pal().red(print::caret(res.error().message)) + "\n");
  });
  return {};
}

}  // namespace qx::cmd::sync
