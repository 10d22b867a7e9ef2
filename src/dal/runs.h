// Sync runs through the task-runner service (start, replay, list, inspect,
// stop) and the sync-report service (finished runs). Each operation is one or
// two calls; service and transport errors come back unchanged and the calling
// command adds its context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clients/taskrunner/records.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"

namespace qx::dal {

// The task runner's refusal to start a run while one is running, matched by
// its whole text.
inline constexpr std::string_view kTaskAlreadyRunning = "Task already running";

// "TaskRunner.Status" for the project, warehouse and run type.
Result<taskrunner::StatusResponse> GetRunStatus(const DAL& d, std::string_view warehouseID,
                                                std::string_view projectID, std::string_view runType);

// "TaskRunner.GetInternalState"; a run ID of 0 is left out of the request.
Result<taskrunner::InternalStateResponse> GetRunState(const DAL& d, std::string_view warehouseID,
                                                      std::string_view projectID, int64_t runID);

// "TaskRunner.History": the finished runs, in the service's order.
Result<std::vector<taskrunner::CompletedSync>> GetSyncHistory(const DAL& d, std::string_view runType,
                                                              std::string_view warehouseID,
                                                              std::string_view projectID);

// "TaskRunner.Stop" for the run's task chain; the reply's message is not read.
Result<void> StopTask(const DAL& d, std::string_view taskID);

// One "TaskRunner.List" call. With a warehouse kind, only the entries of
// exactly that kind (case-sensitive) are kept, in the service's order.
Result<std::vector<taskrunner::RequestMetadata>> listTasks(const DAL& d, std::string_view runType,
                                                           std::string_view warehouseID,
                                                           std::string_view warehouseKind, std::string_view group);

// With a run type: listTasks unchanged. Without: runs and replays together
// (two list calls, either failing fails the whole), ordered by task ID in
// byte order.
Result<std::vector<taskrunner::RequestMetadata>> GetRunningSyncs(const DAL& d, std::string_view runType,
                                                                 std::string_view warehouseID,
                                                                 std::string_view warehouseKind,
                                                                 std::string_view group);

// "TaskRunner.Run" with a fresh request: warehouse and project from the
// arguments; run group, exclusions, collection filter, log level, schema name
// and version channel from req; everything else empty. An empty collection
// filter goes as null. Returns the group ID, the run ID of the new run.
Result<int64_t> RunTask(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                        const taskrunner::RunRequest& req);

// "TaskRunner.Replay" with a fresh request built like RunTask's from
// req.Run, the bounds from and to in minute form (each in its own zone),
// and req's ForceReport and outer Notify. Returns the group ID.
Result<int64_t> ReplayTask(const DAL& d, std::string_view warehouseID, std::string_view projectID, const Time& from,
                           const Time& to, const taskrunner::ReplayRequest& req);

struct LatestRun {
  int64_t RunID = 0;  // 0: no run at all
  bool Running = false;
};

// The running run of that type, or else the last finished run of any type.
Result<LatestRun> GetLatestRunID(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                                 std::string_view runType);

// Up to count run IDs, newest first: the running run (if any) followed by
// finished ones.
Result<std::vector<int64_t>> GetLatestRunIDs(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                                             int64_t count);

// The last count finished runs, newest first, from "Connector.GetRunsPage".
Result<std::vector<int64_t>> GetLatestCompletedRunIDs(const DAL& d, std::string_view warehouseID,
                                                      std::string_view projectID, int64_t count);

// The last finished run from "Connector.GetLastRun" (0 when the record has
// no run ID). Looks the warehouse's kind up first.
Result<int64_t> GetLastCompletedRun(const DAL& d, std::string_view warehouseID, std::string_view projectID);

// The last successful run from "Connector.GetLastSuccessRun"; the service's
// "Not found" (whole text, this case) means none and gives 0.
Result<int64_t> GetLastSuccessfulRun(const DAL& d, std::string_view warehouseID, std::string_view projectID);

}  // namespace qx::dal
