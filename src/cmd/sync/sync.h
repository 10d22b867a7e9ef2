// The sync group: inspect and control one sync run of one project into one
// warehouse. The group command prints the run's status report; its
// subcommands list the run's ECS tasks, point to their logs, wait for the run
// to finish and stop it. Every command chooses the run the same way (getSync)
// from the group's persistent flags.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clients/ecsstate/records.h"
#include "clients/taskrunner/records.h"
#include "cmd/runner.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd::sync {

// The group's selection, bound to its persistent flags and read by the group
// command and all four subcommands.
struct Params {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  std::string ProjectID;
  int64_t RunID = 0;  // 0: the latest run
  std::string RunType = "run";
};

// Flags of `tasks`.
struct syncTasksParams {
  std::string Phase;    // empty: every phase
  bool Failed = false;  // only tasks whose first container exited non-zero
};

// Flags of `logs`.
struct LogsParams {
  std::string Phase = "loader";
};

// The run a command acts on.
struct Selection {
  std::string WarehouseID;
  std::string ProjectID;
  int64_t RunID = 0;
};

// One completed phase of a run.
struct phaseTiming {
  std::string slug;
  Duration duration{0};  // since the previous phase completed (or the run started)
  std::string err;       // empty when the phase succeeded
};

struct runTiming {
  Time start;
  Time finish;  // the zero time while the run has not finished
  std::vector<phaseTiming> phases;  // in completion order, "done" included
};

// ECS task counts of one phase.
struct phaseTasks {
  std::string slug;
  std::map<std::string, int64_t> statuses;  // last task status -> count

  // "3 STOPPED, 1 RUNNING": stopped, running and pending counts above 0, in
  // that order, the status words coloured. Other statuses are counted but
  // not shown.
  std::string print(const Palette& pal) const;
};

// How often `wait` asks for the run's state.
inline constexpr Duration kWaitPollInterval = std::chrono::seconds(10);

// The run to act on. With a workspace slug, a missing warehouse or project is
// picked interactively; without a run ID the latest run is looked up (the
// running one of that type, else the last finished one of any type).
Result<Selection> getSync(Runner& r, std::string_view workspaceSlug, std::string_view warehouseID,
                          std::string_view projectID, int64_t runID, std::string_view runType);

// The group command: the run's request, task definitions, phase timing and
// task summary. Relative times are measured against now.
Result<void> Status(Runner& r, const Params& p, const Time& now = Time::now());

// `tasks`: one table per ECS task of the run, in the service's order.
Result<void> Tasks(Runner& r, const Params& p, const syncTasksParams& tp, const Time& now = Time::now());

// `logs`: where the logs of each task of one phase are, one worker per task.
Result<void> Logs(Runner& r, const Params& p, const LogsParams& lp);

// `wait`: polls the run's state every pollInterval until the run is done,
// announcing each phase that completed since the previous poll.
Result<void> Wait(Runner& r, const Params& p, Duration pollInterval = kWaitPollInterval);

// `stop`: asks the task runner to stop the run's task chain.
Result<void> Stop(Runner& r, const Params& p);

// Phase timing from the run's state changes, each phase measured from the
// completion of the one before it.
runTiming timingFromInternalState(const taskrunner::InternalStateResponse& state);

// Task counts per phase: phases in completion order first, then the phases
// that have not completed, in the order they first appear among the files.
std::vector<phaseTasks> tasksFromInternalState(const taskrunner::InternalStateResponse& state);

// Counts the files by last task status; the slug is the files' phase.
phaseTasks summarizeTasks(const std::vector<taskrunner::ConfigFile>& files);

// "loader" -> "Loader", "events-scanner" -> "Events-Scanner": every letter
// that begins the slug or follows a character other than an ASCII letter,
// digit or underscore is upper-cased.
std::string titleForm(std::string_view slug);

// The report's tables, each written with one call.
void printMetadata(IO& io, const taskrunner::RequestMetadata& meta, int64_t lastSuccessfulRunID);
void printTaskDefs(IO& io, const taskrunner::RequestMetadata& meta);
void printTiming(IO& io, const runTiming& timing, const Time& now);
void printTasks(IO& io, const std::vector<phaseTasks>& summaries);

// The estimated range a plain run synced: from the last successful run (or,
// without one, two calendar months earlier) up to the run's own start, both
// read from run IDs as seconds since 1970 in UTC.
struct SyncRange {
  Time from;
  Time to;
};
SyncRange estimateSyncRange(int64_t runID, int64_t lastSuccessfulRunID);

// One ECS task of the run, with its lifecycle measured against now.
void printTask(IO& io, const taskrunner::ConfigFile& file, const ecsstate::Task& task, const Time& now);
// A file of the run whose task has not been started (no ARN).
void printMissingTask(IO& io, const taskrunner::ConfigFile& file);
// "loader:3" from the task definition ARN ".../task-definition/loader:3";
// empty when the task has none or it does not parse.
std::string getTaskDefinition(const ecsstate::Task& task);

}  // namespace qx::cmd::sync
