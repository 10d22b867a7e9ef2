#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "dal/runs.h"
#include "print/sanitize.h"

namespace qx::cmd::sync {

Result<void> Stop(Runner& r, const Params& p) {
  IO& io = *r.io;
  auto sel = getSync(r, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());
  auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
  if (!state) return failWrap("unable to get run state", state.error());

  // The run is stopped through its task chain; whether it still runs is the
  // task runner's to judge.
  const std::string& taskID = state->RequestMetadata.TaskID;
  if (auto res = dal::StopTask(r.d(), taskID); !res) return failWrap("unable to stop task", res.error());
  io.out(io.pal().green(fmt::format("stopping run {} (task {})", sel->RunID, print::caret(taskID))) + "\n");
  return {};
}

}  // namespace qx::cmd::sync
