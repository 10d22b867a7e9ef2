#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "dal/ecs.h"
#include "dal/runs.h"

namespace qx::cmd::sync {

Result<void> Logs(Runner& r, IO& io, const Params& p, const LogsParams& lp) {
  auto sel = getSync(r, io, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());
  auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
  if (!state) return failWrap("unable to get run state", state.error());

  std::vector<std::string> arns;
  if (state->ConfigFiles) {
    for (const auto& f : *state->ConfigFiles)
      if (f.Phase == lp.Phase) arns.push_back(f.ARN);
  }
  if (arns.empty()) return fail(fmt::format("no tasks for the {} phase found", lp.Phase));

  // One worker per task. They share only the output, and every write goes
  // out whole, so lines of different tasks may interleave but never tear.
  const dal::DAL& d = r.d();
  std::vector<std::jthread> workers;
  workers.reserve(arns.size());
  for (const auto& arn : arns) {
    workers.emplace_back([&d, &io, &arn] {
      if (auto res = dal::StreamTaskLogs(d, io, arn); !res) io.out(io.pal().red(res.error().message) + "\n");
    });
  }
  workers.clear();  // joins every worker
  return {};
}

}  // namespace qx::cmd::sync
