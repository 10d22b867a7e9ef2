// Sync runs through the task-runner service (start, replay, list, inspect,
// stop) and the sync-report service (finished runs). Each operation is one or
// two calls; service and transport errors come back unchanged and the calling
// command adds its context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "clients/taskrunner/records.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"
#include "wire/field.h"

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

// Parameter and result records of the sync-report service's run methods.
namespace syncreport {

// "kind::warehouse" and the project, as "Connector.GetLastRun" and
// "Connector.GetLastSuccessRun" take them.
struct LastRunParams {
  std::string KindID;  // made by kindID()
  std::string ProjectID;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("kind_id", &LastRunParams::KindID), field("project_id", &LastRunParams::ProjectID));
  }
};

// "redshift::W1" for a Redshift warehouse W1.
std::string kindID(std::string_view kind, std::string_view warehouseID);

struct RunsPageParams {
  std::string Connector = "redshift";  // the service keys pages by this text for every kind
  std::string ConnectorID;             // the warehouse ID
  std::string ProjectID;
  int64_t NumItems = 0;
  bool Ascending = false;
  std::string ExclusiveStartID;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = RunsPageParams;
    return std::make_tuple(field("connector", &R::Connector), field("connector_id", &R::ConnectorID),
                           field("project_id", &R::ProjectID), field("num_items", &R::NumItems),
                           field("ascending", &R::Ascending), field("exclusive_start_id", &R::ExclusiveStartID));
  }
};

// A run record of the service; only its run ID is read.
struct Run {
  int64_t RunID = 0;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("run_id", &Run::RunID)); }
};

}  // namespace syncreport

}  // namespace qx::dal
