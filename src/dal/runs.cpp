/*
 * Wraps the task-runner and sync-report services for starting, replaying, listing, stopping and
 * inspecting sync runs. freshRunRequest rebuilds run and replay requests so only the
 * operator-chosen fields travel. Last-run lookups go through lastRunParams, which resolves the
 * warehouse kind first and so costs an extra call. GetLatestRunID and GetLatestRunIDs combine a
 * live status check with finished-run lookups, and GetRunningSyncs merges two list calls when no
 * run type is given. Apart from the "Not found" case of GetLastSuccessfulRun, errors are passed
 * back unchanged.
 */
#include "dal/runs.h"

#include <algorithm>

#include "dal/services.h"
#include "dal/warehouses.h"

namespace qx::dal {
namespace {

// The fields a run request takes from what the operator asked for; every
// other field (kind, task definitions, bucket, dry run, notify) is left empty
// for the task runner to fill in.
taskrunner::RunRequest freshRunRequest(std::string_view warehouseID, std::string_view projectID,
                                       const taskrunner::RunRequest& from) {
  // Starting from a default-constructed request ensures that any field not copied below keeps its
  // default, whatever the caller set in from.
  taskrunner::RunRequest r;
  r.WarehouseID = std::string(warehouseID);
  r.ProjectID = std::string(projectID);
  r.RunGroup = from.RunGroup;
  r.ExcludeEventsData = from.ExcludeEventsData;
  r.ExcludeObjectsData = from.ExcludeObjectsData;
  // No names means every collection, which the service reads from null.
  if (from.CollectionFilter && !from.CollectionFilter->empty()) r.CollectionFilter = from.CollectionFilter;
  r.LogLevel = from.LogLevel;
  r.SchemaNameOverride = from.SchemaNameOverride;
  r.VersionChannel = from.VersionChannel;
  return r;
}

// "Connector.GetLastRun" and "Connector.GetLastSuccessRun" take the same
// parameters, keyed by the warehouse's kind, and answer with one run record.
Result<syncreport::LastRunParams> lastRunParams(const DAL& d, std::string_view warehouseID,
                                                std::string_view projectID) {
  auto kind = GetWarehouseKind(d, warehouseID);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // syncreport::kindID builds the connector ID from the kind and the warehouse ID, so a failed
  // kind lookup stops before the sync-report service is called.
  return syncreport::LastRunParams{syncreport::kindID(*kind, warehouseID), std::string(projectID)};
}

// The result is taken by value so its error can be moved out; a success yields only the run ID.
Result<int64_t> runID(Result<syncreport::Run> run) {
  if (!run) return std::unexpected(std::move(run.error()));
  return run->RunID;
}

}  // namespace

Result<taskrunner::StatusResponse> GetRunStatus(const DAL& d, std::string_view warehouseID,
                                                std::string_view projectID, std::string_view runType) {
  return taskRunnerService(d).Status({std::string(projectID), std::string(warehouseID), std::string(runType)});
}

Result<taskrunner::InternalStateResponse> GetRunState(const DAL& d, std::string_view warehouseID,
                                                      std::string_view projectID, int64_t runID) {
  return taskRunnerService(d).GetInternalState({std::string(warehouseID), std::string(projectID), runID});
}

Result<std::vector<taskrunner::CompletedSync>> GetSyncHistory(const DAL& d, std::string_view runType,
                                                              std::string_view warehouseID,
                                                              std::string_view projectID) {
  auto res = taskRunnerService(d).History({std::string(warehouseID), std::string(projectID), std::string(runType)});
  if (!res) return std::unexpected(std::move(res.error()));
  // A reply with no CompletedSyncs list becomes an empty vector, so callers see null and empty
  // alike.
  return std::move(res->CompletedSyncs).value_or(std::vector<taskrunner::CompletedSync>{});
}

Result<void> StopTask(const DAL& d, std::string_view taskID) {
  auto res = taskRunnerService(d).Stop({std::string(taskID)});
  if (!res) return std::unexpected(std::move(res.error()));
  return {};
}

Result<std::vector<taskrunner::RequestMetadata>> listTasks(const DAL& d, std::string_view runType,
                                                           std::string_view warehouseID,
                                                           std::string_view warehouseKind, std::string_view group) {
  // The request fields are positional: warehouse ID, group, then run type. The kind filter is
  // applied afterwards, on the returned list.
  auto res = taskRunnerService(d).List({std::string(warehouseID), std::string(group), std::string(runType)});
  if (!res) return std::unexpected(std::move(res.error()));
  auto tasks = std::move(res->Tasks).value_or(std::vector<taskrunner::RequestMetadata>{});
  if (warehouseKind.empty()) return tasks;
  std::erase_if(tasks, [&](const taskrunner::RequestMetadata& t) { return t.DatabaseKind != warehouseKind; });
  return tasks;
}

Result<std::vector<taskrunner::RequestMetadata>> GetRunningSyncs(const DAL& d, std::string_view runType,
                                                                 std::string_view warehouseID,
                                                                 std::string_view warehouseKind,
                                                                 std::string_view group) {
  if (!runType.empty()) return listTasks(d, runType, warehouseID, warehouseKind, group);
  // Runs are listed before replays; if the first call fails, the second is never made.
  auto runs = listTasks(d, "run", warehouseID, warehouseKind, group);
  if (!runs) return runs;
  auto replays = listTasks(d, "replay", warehouseID, warehouseKind, group);
  if (!replays) return replays;
  auto all = std::move(*runs);
  // Replays are appended after runs, so stable_sort keeps any run ahead of a replay with an equal
  // TaskID.
  all.insert(all.end(), std::make_move_iterator(replays->begin()), std::make_move_iterator(replays->end()));
  // std::string compares bytes as unsigned char: plain byte order.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.TaskID < b.TaskID; });
  return all;
}

Result<int64_t> RunTask(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                        const taskrunner::RunRequest& req) {
  // The caller receives the reply's group ID as the new run's ID.
  auto res = taskRunnerService(d).Run(freshRunRequest(warehouseID, projectID, req));
  if (!res) return std::unexpected(std::move(res.error()));
  return res->GroupID;
}

Result<int64_t> ReplayTask(const DAL& d, std::string_view warehouseID, std::string_view projectID, const Time& from,
                           const Time& to, const taskrunner::ReplayRequest& req) {
  taskrunner::ReplayRequest r;
  r.Run = freshRunRequest(warehouseID, projectID, req.Run);
  // Both bounds go through minuteForm. ForceReport and Notify come from the outer req, while
  // req.Run passes through freshRunRequest exactly as for a plain run.
  r.ReplayFrom = from.minuteForm();
  r.ReplayTo = to.minuteForm();
  r.ForceReport = req.ForceReport;
  r.Notify = req.Notify;
  auto res = taskRunnerService(d).Replay(r);
  if (!res) return std::unexpected(std::move(res.error()));
  return res->GroupID;
}

Result<LatestRun> GetLatestRunID(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                                 std::string_view runType) {
  auto status = GetRunStatus(d, warehouseID, projectID, runType);
  if (!status) return std::unexpected(std::move(status.error()));
  // A running run of this type answers at once with Running set; no sync-report call is made.
  if (status->Running) return LatestRun{status->RunID, true};
  // The last finished run, whatever its type.
  auto last = GetLastCompletedRun(d, warehouseID, projectID);
  if (!last) return std::unexpected(std::move(last.error()));
  return LatestRun{*last, false};
}

Result<std::vector<int64_t>> GetLatestRunIDs(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                                             int64_t count) {
  auto status = GetRunStatus(d, warehouseID, projectID, "run");
  if (!status) return std::unexpected(std::move(status.error()));
  // With nothing running, all count slots go to finished runs.
  if (!status->Running) return GetLatestCompletedRunIDs(d, warehouseID, projectID, count);
  // The running run takes one slot, so one fewer finished run is requested. Example: count 5 with
  // run 42 running gives 42 followed by at most four finished IDs.
  auto done = GetLatestCompletedRunIDs(d, warehouseID, projectID, count - 1);
  if (!done) return done;
  std::vector<int64_t> ids{status->RunID};
  ids.insert(ids.end(), done->begin(), done->end());
  return ids;
}

Result<std::vector<int64_t>> GetLatestCompletedRunIDs(const DAL& d, std::string_view warehouseID,
                                                      std::string_view projectID, int64_t count) {
  syncreport::RunsPageParams params;
  params.ConnectorID = std::string(warehouseID);
  params.ProjectID = std::string(projectID);
  // count is sent as the page size, and the IDs are copied out in the order the service returns
  // them.
  params.NumItems = count;
  auto runs = syncReportService(d).getRunsPage(params);
  if (!runs) return std::unexpected(std::move(runs.error()));
  std::vector<int64_t> ids;
  ids.reserve(runs->size());
  for (const auto& run : *runs) ids.push_back(run.RunID);
  return ids;
}

Result<int64_t> GetLastCompletedRun(const DAL& d, std::string_view warehouseID, std::string_view projectID) {
  auto params = lastRunParams(d, warehouseID, projectID);
  if (!params) return std::unexpected(std::move(params.error()));
  return runID(syncReportService(d).getLastRun(*params));
}

Result<int64_t> GetLastSuccessfulRun(const DAL& d, std::string_view warehouseID, std::string_view projectID) {
  auto params = lastRunParams(d, warehouseID, projectID);
  if (!params) return std::unexpected(std::move(params.error()));
  auto run = runID(syncReportService(d).getLastSuccessRun(*params));
  // Only an error with exactly this message becomes 0; any other error, including a failed kind
  // lookup, is returned.
  if (!run && run.error().message == "Not found") return 0;
  return run;
}

}  // namespace qx::dal
