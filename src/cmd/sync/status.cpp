/*
 * Prints the status of one sync run. Status selects the run, fetches its internal state and its
 * last successful run, then prints four sections in order: the request metadata, the task
 * definitions, the timing and the per-phase task counts. Any failed lookup returns before output.
 * estimateSyncRange derives the span a regular run likely covers by reading run IDs as Unix
 * seconds.
 */
#include <string>

#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "dal/runs.h"
#include "print/key_value.h"
#include "print/print.h"
#include "print/table.h"
#include "print/warehouses.h"

namespace qx::cmd::sync {
namespace {

constexpr std::string_view kArrow = "➙";

}  // namespace

// For example, run 1700000000 with a last success of 1699990000 gives that span; with no success
// (0 or less), the span starts two calendar months before the run.
SyncRange estimateSyncRange(int64_t runID, int64_t lastSuccessfulRunID) {
  const Time to = Time::fromUnix(runID);
  // Without a successful run to start from, the pipeline reaches back two
  // calendar months.
  const Time from = lastSuccessfulRunID > 0 ? Time::fromUnix(lastSuccessfulRunID) : to.addDate(0, -2, 0);
  return {from, to};
}

void printMetadata(IO& io, const taskrunner::RequestMetadata& meta, int64_t lastSuccessfulRunID) {
  const Palette& pal = io.pal();
  print::Table t = print::keyValueTable();
  t.setAlignLeft();
  t.append({"Warehouse", fmt::format("{} ({})", meta.WarehouseID, print::WarehouseKind(pal, meta.DatabaseKind))});
  t.append({"Project", meta.ProjectID});
  t.append({"Run ID", fmt::format("{}", meta.RunID)});
  t.append({"Task ID", pal.magenta(meta.TaskID)});
  // A replay shows its explicit range and its event and object switches; every other type shows
  // the estimated range instead.
  if (meta.Type == "replay") {
    t.append({"Replay", pal.yellow(fmt::format("{} {} {}", meta.ReplayFrom.rfc3339(), kArrow, meta.ReplayTo.rfc3339()))});
    t.append({"Events", print::Flag(pal, !meta.ExcludeEventsData)});
    t.append({"Objects", print::Flag(pal, !meta.ExcludeObjectsData)});
  } else {
    const SyncRange range = estimateSyncRange(meta.RunID, lastSuccessfulRunID);
    t.append({"Type", meta.Type});
    t.append({"Sync Range",
              pal.blue(fmt::format("{} {} {} (Estimated)", range.from.rfc3339(), kArrow, range.to.rfc3339()))});
  }
  // An absent or empty collection filter adds no row.
  if (meta.CollectionFilter && !meta.CollectionFilter->empty())
    t.append({"Collections", print::joined(*meta.CollectionFilter)});
  // Reporting is on when forced, or for a "run" that is not a dry run; a replay reports only when
  // forced.
  t.append({"Reporting", print::Flag(pal, meta.ForceReport || (!meta.DryRunEnabled && meta.Type == "run"))});
  if (!meta.LogLevel.empty()) t.append({"Log Level", meta.LogLevel});
  if (!meta.SchemaNameOverride.empty()) t.append({"Schema Override", meta.SchemaNameOverride});
  // A dry-run type is shown only while dry run is enabled.
  if (meta.DryRunEnabled && !meta.DryRunType.empty()) t.append({"Dry Run", pal.yellow(meta.DryRunType)});
  if (!meta.RunGroup.empty()) t.append({"Run Group", pal.magenta(meta.RunGroup)});
  // The validity flag is not consulted: empty text means no one to notify.
  if (!meta.Notify.String.empty()) t.append({"Notify", pal.cyan("@" + meta.Notify.String) + " (slack)"});
  io.out(t.render());
}

void printTaskDefs(IO& io, const taskrunner::RequestMetadata& meta) {
  print::Table t = print::keyValueTable();
  t.append({"Events Scanner", meta.EventsScannerTaskDef});
  t.append({"Events Downloader", meta.EventDownloaderTaskDef});
  t.append({"Objects Scanner", meta.ObjectsScannerTaskDef});
  t.append({"Objects Downloader", meta.DownloaderTaskDef});
  t.append({"Processor", meta.ProcessorTaskDef});
  t.append({"Loader", meta.LoaderTaskDef});
  io.out(t.render());
}

// now is used only by the timing section.
Result<void> Status(Runner& r, const Params& p, const Time& now) {
  IO& io = *r.io;
  auto sel = getSync(r, p.WorkspaceSlug, p.WarehouseID, p.ProjectID, p.RunID, p.RunType);
  if (!sel) return failWrap("unable to choose sync", sel.error());
  auto state = dal::GetRunState(r.d(), sel->WarehouseID, sel->ProjectID, sel->RunID);
  if (!state) return failWrap("unable to get run state", state.error());
  auto lastSuccess = dal::GetLastSuccessfulRun(r.d(), sel->WarehouseID, sel->ProjectID);
  if (!lastSuccess) return failWrap("unable to get last successful sync", lastSuccess.error());

  io.out("Request:\n");
  // The last successful run ID is used only for the estimated range of non-replay runs.
  printMetadata(io, state->RequestMetadata, *lastSuccess);
  io.out("\nTask Definitions:\n");
  printTaskDefs(io, state->RequestMetadata);
  io.out("\nTiming:\n");
  printTiming(io, timingFromInternalState(*state), now);
  io.out("\nTasks:\n");
  printTasks(io, tasksFromInternalState(*state));
  io.out(io.pal().yellow("Use the tasks sub-command to print for more details.") + "\n");
  return {};
}

}  // namespace qx::cmd::sync
