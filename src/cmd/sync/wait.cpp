#include <algorithm>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "dal/runs.h"
#include "print/duration.h"
#include "print/sanitize.h"

namespace qx::cmd::sync {

Result<void> Wait(Runner& r, const Params& p, Duration pollInterval) {
  IO& io = *r.io;
  const Palette& pal = io.pal();
  auto sel = getSync(r, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());

  io.out(fmt::format("Waiting for task to complete: warehouse = {}, project = {}, run = {}\n",
                     pal.cyan(print::caret(sel->WarehouseID)), pal.cyan(print::caret(sel->ProjectID)), pal.cyan(fmt::format("{}", sel->RunID))));

  // Phases that complete between two polls are not announced one by one:
  // only the latest of them is.
  std::string announced;
  for (bool first = true;; first = false) {
    if (!first && pollInterval > Duration::zero()) std::this_thread::sleep_for(pollInterval);

    auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
    if (!state) return failWrap("unable to get sync state", state.error());
    const runTiming timing = timingFromInternalState(*state);

    // The "done" state change ends the run, whatever its end time reads.
    if (std::ranges::any_of(timing.phases, [](const phaseTiming& ph) { return ph.slug == taskrunner::kPhaseDone; })) {
      io.out(pal.green("Sync complete!\n"));  // the line break inside the colour
      return {};
    }
    if (timing.phases.empty() || timing.phases.back().slug == announced) {
      io.out(".");
      continue;
    }

    const phaseTiming& last = timing.phases.back();
    const std::string took = print::durationText(print::roundDuration(last.duration, std::chrono::seconds(1)));
    // Composed first and written as is (an error text may hold a "%"); the
    // colour covers the whole announcement, its line breaks included.
    if (last.err.empty()) {
      io.out(pal.green(fmt::format("\n{} phase completed successfully in {}\n", print::caret(last.slug), took)));
    } else {
      io.out(pal.red(fmt::format("\n{} phase failed ({}) and took {}\n", print::caret(last.slug), print::caret(last.err), took)));
    }
    io.out("Waiting for next phase to complete:\n");
    announced = last.slug;
  }
}

}  // namespace qx::cmd::sync
