/*
 * Lists a warehouse's sync runs as a table, newest first. For each run it shows when it started,
 * how long it took, its replay range if it has one, and the exit codes of the loader tasks started
 * under the run's tag. Those codes are fetched one run at a time.
 */
#include "cmd/history.h"

#include <algorithm>

#include "cmd/commands.h"
#include "dal/ecs.h"
#include "dal/runs.h"
#include "print/duration.h"
#include "print/table.h"

namespace qx::cmd {

Duration historyDuration(Duration took) {
  // Rounds to the second, but switches to the minute once the result reaches an hour. For example,
  // 45m12.4s gives 45m12s, while 59m59.6s rounds up to one hour and is then rounded again to the
  // minute.
  const Duration rounded = print::roundDuration(took, std::chrono::seconds(1));
  if (rounded < std::chrono::hours(1)) return rounded;
  return print::roundDuration(took, std::chrono::minutes(1));
}

std::string taskExitCodes(Runner& r, std::string_view startedBy) {
  const Palette& pal = r.io->pal();
  auto codes = dal::ExitCodesForStartedBy(r.d(), startedBy);
  // A failed lookup becomes text in the cell, so one run's missing codes do not fail the whole
  // table.
  if (!codes) return fmt::format("(ERR: {})", codes.error().message);
  std::string out;
  for (const int64_t code : *codes) {
    if (!out.empty()) out += ", ";
    const std::string text = std::to_string(code);
    out += code == 0 ? pal.green(text) : pal.red(text);
  }
  return out;
}

Result<void> History(Runner& r, const HistoryParams& p) {
  IO& io = *r.io;
  auto syncs = dal::GetSyncHistory(r.d(), p.RunType, p.WarehouseID, p.ProjectID);
  if (!syncs) return failWrap("unable to get sync history", syncs.error());
  const Palette& pal = io.pal();
  if (syncs->empty()) {
    io.out(pal.yellow("no syncs found") + "\n");
    return {};
  }
  // Stable, so runs with equal start times keep the order the service returned them in.
  std::stable_sort(syncs->begin(), syncs->end(),
                   [](const auto& a, const auto& b) { return a.StartedAt > b.StartedAt; });

  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"Run ID", "Started At", "Replay Range", "Loader Exit Code"});
  for (const auto& s : *syncs) {
    // Assumes FinishedAt is set; the duration is the difference of the two timestamps, rounded as
    // historyDuration describes.
    const std::string took = print::durationText(historyDuration(s.FinishedAt.sub(s.StartedAt)));
    std::string range;
    // Runs without a replay range get an empty cell.
    if (s.ReplayRange)
      range = fmt::format("{} -> {}", s.ReplayRange->From.historyForm(), s.ReplayRange->To.historyForm());
    t.append({pal.yellow(std::to_string(s.RunID)), fmt::format("{} ({})", s.StartedAt.historyForm(), pal.blue(took)),
              range, taskExitCodes(r, s.LoaderTaskTag)});
  }
  io.out(t.render());
  return {};
}

std::unique_ptr<cmdline::Command> newHistoryCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("history", "List recent syncs for a warehouse",
                                          "List recent sync history for a warehouse with timing and success details");
  auto p = std::make_shared<HistoryParams>();
  auto& f = c->flags();
  f.string(&p->WarehouseID, "warehouse", 'w', "", "warehouse ID");
  f.string(&p->ProjectID, "project", 'p', "", "project ID");
  f.string(&p->RunType, "run-type", 't', "run", "run type: \"run\" or \"replay\"");
  // The run closure shares the record that the flags write into, which keeps it alive until the
  // command runs.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return History(r, *p); });
  return c;
}

}  // namespace qx::cmd
