// Sync runs and ECS tasks: the task runner, the sync-report service, the
// ECS-state service and the sandbox's ECS API, all over one simulated set of
// runs and tasks that moves on with the wall clock.
#include <fmt/format.h>

#include <algorithm>

#include "aws/crypto.h"
#include "clients/database/fields.h"
#include "clients/ecsstate/fields.h"
#include "clients/taskrunner/fields.h"
#include "sandbox/world.h"
#include "wire/codec.h"

namespace qx::sandbox {
namespace {

// How many seconds a task stays PENDING after it is created. advanceRun uses this value directly,
// and ecsRunTask adds one more second.
constexpr int64_t kStartDelaySeconds = 2;  // pending before running

// An empty want acts as a wildcard. For example, matches("", "w1") is true and matches("w1", "w2")
// is false.
bool matches(const std::string& want, const std::string& have) { return want.empty() || want == have; }

// Runs whose metadata has no Type count as "run", so Status, History, List and RunTime can find
// them with the filter "run".
std::string runType(const Run& r) { return r.meta.Type.empty() ? "run" : r.meta.Type; }

// The ECS API writes times as seconds since 1970 with a fraction.
double epoch(const Time& t) { return static_cast<double>(t.unix) + t.nanos / 1e9; }

// Builds one task in the ECS API shape. It has one container named after the task-definition
// family, which is the text before the first ':' (so "loader:3" gives "loader"). desiredStatus
// becomes STOPPED as soon as a stop time is set, even if that time is still ahead. CreatedAt is
// dereferenced because addTask always sets it.
OJson ecsTaskJson(const EcsTask& t, const std::string& account, const std::string& region) {
  OJson containers = OJson::array();
  OJson c = {{"name", t.taskDefinition.substr(0, t.taskDefinition.find(':'))},
             {"lastStatus", t.task.LastStatus}};
  // The exit code is only reported once the task is STOPPED, which is the point where advanceTask
  // has copied it into the container.
  if (t.task.LastStatus == "STOPPED") c["exitCode"] = t.exitCode;
  containers.push_back(c);
  OJson j = {{"taskArn", t.task.TaskArn},
             {"clusterArn", fmt::format("arn:aws:ecs:{}:{}:cluster/{}", region, account, t.cluster)},
             {"taskDefinitionArn", t.task.TaskDefinitionArn.value_or("")},
             {"lastStatus", t.task.LastStatus},
             {"desiredStatus", t.stopAt ? "STOPPED" : "RUNNING"},
             {"containers", containers},
             {"createdAt", epoch(*t.task.CreatedAt)}};
  // startedBy is left out entirely when it is empty, rather than sent as an empty string.
  if (!t.startedBy.empty()) j["startedBy"] = t.startedBy;
  return j;
}

// The error text is type and message joined by a colon, e.g. "ClusterNotFoundException:Cluster not
// found.".
Error awsError(std::string_view type, std::string_view message) { return Error{fmt::format("{}:{}", type, message)}; }

}  // namespace

// The task ID is the first 32 hex characters of SHA-256 over the seed, "#" and the current
// serial_. Callers raise serial_ first, so equal seeds still give distinct ARNs. The ARN always
// names the world's own cluster_.
std::string World::newTaskArn(const std::string& seed) const {
  std::string id = aws::sha256Hex(seed + "#" + std::to_string(serial_)).substr(0, 32);
  return fmt::format("arn:aws:ecs:{}:{}:task/{}/{}", identity_.region, identity_.account, cluster_, id);
}

// Registers a PENDING task with one empty container. The container-instance ARN comes from a hash
// of the task ARN, so it is stable per task. taskOrder_ keeps creation order for ecsState List,
// which walks it instead of tasks_.
EcsTask& World::addTask(const std::string& arn, const std::string& cluster, const std::string& taskDefinition,
                        const std::string& startedBy, Time created, Time startAt) {
  EcsTask t;
  t.task.TaskArn = arn;
  t.task.LastStatus = "PENDING";
  t.task.CreatedAt = created;
  t.task.TaskDefinitionArn =
      fmt::format("arn:aws:ecs:{}:{}:task-definition/{}", identity_.region, identity_.account, taskDefinition);
  t.task.ContainerInstanceArn = fmt::format("arn:aws:ecs:{}:{}:container-instance/{}/{}", identity_.region,
                                            identity_.account, cluster, aws::sha256Hex(arn).substr(0, 32));
  t.task.Containers = std::vector<ecsstate::Container>{ecsstate::Container{}};
  t.cluster = cluster;
  t.startedBy = startedBy;
  t.taskDefinition = taskDefinition;
  t.startAt = startAt;
  taskOrder_.push_back(arn);
  return tasks_[arn] = std::move(t);
}

// A small state machine: PENDING becomes RUNNING at startAt, and RUNNING becomes STOPPED at
// stopAt. STOPPED is final, so any later change to stopAt or exitCode on a stopped task is never
// applied. The times recorded are the planned ones, not now, so a late call still reports
// StartedAt as startAt.
void World::advanceTask(EcsTask& t, Time now) {
  if (t.task.LastStatus == "STOPPED") return;
  if (now >= t.startAt && !t.task.StartedAt) {
    t.task.StartedAt = t.startAt;
    t.task.LastStatus = "RUNNING";
  }
  if (t.stopAt && now >= *t.stopAt) {
    t.task.LastStatus = "STOPPED";
    // A task stopped before it ever started gets its stop time as its start time too, so StartedAt
    // is never left empty on a stopped task.
    if (!t.task.StartedAt) t.task.StartedAt = *t.stopAt;
    t.task.StoppedAt = *t.stopAt;
    ecsstate::Container c;
    c.ExitCode = t.exitCode;
    if (!t.reason.empty()) c.Reason = t.reason;
    t.task.Containers = std::vector<ecsstate::Container>{c};
  }
}

// Lays the phases back to back, each ending at the previous end plus its own seconds. For example,
// start T with scanner 15 and downloader 25 ends the phases at T+15 and T+40. Phases not in the
// table get one task.
std::vector<PhasePlan> World::planFrom(Time start, const std::vector<std::pair<std::string, int64_t>>& phaseSeconds,
                                       int64_t failExitCode) const {
  static const std::map<std::string, int> tasksPerPhase = {
      {"scanner", 2}, {"downloader", 2}, {"processor", 1}, {"loader", 2}};
  std::vector<PhasePlan> plan;
  Time at = start;
  for (const auto& [phase, seconds] : phaseSeconds) {
    at = at.add(std::chrono::seconds(seconds));
    auto n = tasksPerPhase.find(phase);
    plan.push_back({phase, n == tasksPerPhase.end() ? 1 : n->second, at, 0});
  }
  // Only the last phase carries failExitCode; every other phase exits 0. An empty plan stays
  // empty.
  if (!plan.empty()) plan.back().exitCode = failExitCode;
  return plan;
}

// TaskID is "tr-" plus 24 hex characters of a hash over warehouse, project, run ID and serial_.
// This keeps two runs with the same run ID apart. A missing task-definition role becomes an empty
// string.
Run& World::startRun(taskrunner::RequestMetadata meta, std::vector<PhasePlan> plan, Time now) {
  ++serial_;
  meta.TaskID = "tr-" + aws::sha256Hex(fmt::format("{}/{}/{}/{}", meta.WarehouseID, meta.ProjectID, meta.RunID,
                                                   serial_))
                            .substr(0, 24);
  auto def = [&](const char* role) {
    auto it = taskDefinitions_.find(role);
    return it == taskDefinitions_.end() ? std::string() : it->second;
  };
  meta.EventsScannerTaskDef = def("eventsScanner");
  meta.ObjectsScannerTaskDef = def("objectsScanner");
  meta.EventDownloaderTaskDef = def("eventsDownloader");
  meta.DownloaderTaskDef = def("objectsDownloader");
  meta.ProcessorTaskDef = def("processor");
  meta.LoaderTaskDef = def("loader");
  meta.ProcessorS3Bucket = "doraredevi-sandbox-processor";
  runs_.push_back(Run{std::move(meta), std::move(plan), {}, {}, false, std::nullopt});
  Run& run = runs_.back();
  // Advancing right away creates the first phase's tasks at once when now has reached StartedAt.
  advanceRun(run, now);
  return run;
}

// The task definitions a phase's tasks run.
static std::string phaseTaskDef(const taskrunner::RequestMetadata& m, const std::string& phase, int index) {
  if (phase == "scanner") return index == 0 ? m.EventsScannerTaskDef : m.ObjectsScannerTaskDef;
  if (phase == "downloader") return index == 0 ? m.EventDownloaderTaskDef : m.DownloaderTaskDef;
  if (phase == "processor") return m.ProcessorTaskDef;
  return m.LoaderTaskDef;
}

// The ECS started-by tag of a run's tasks of one phase. Two projects' runs
// that start in the same second share a run ID; the task-runner ID (unique
// per run) keeps their tags apart, so history reads each run's own loader
// exit codes. Within ECS's 36 characters.
static std::string phaseTag(const taskrunner::RequestMetadata& m, std::string_view phase) {
  // Keeps 8 characters of the task-runner ID after its "tr-" prefix. For example, phase "loader",
  // run ID 42 and TaskID "tr-abcdef12…" give "loader-42-abcdef12".
  const std::string_view id = std::string_view(m.TaskID).substr(m.TaskID.starts_with("tr-") ? 3 : 0, 8);
  return fmt::format("{}-{}-{}", phase, m.RunID, id);
}

// Walks the plan in order. Each phase starts at the previous phase's end, and the first at
// StartedAt. It creates a phase's tasks once and watches them for an early stop. It returns while
// the phase is still running; otherwise it records the phase's completion once and moves on. It is
// called on every advance, so each step must be safe to repeat.
void World::advanceRun(Run& run, Time now) {
  if (run.finished) return;
  const auto& m = run.meta;
  Time phaseStart = m.StartedAt;
  for (auto& p : run.plan) {
    if (now < phaseStart) break;
    // Whether the phase's config files already exist is how the code knows its tasks were created.
    // This keeps repeated calls from creating them twice.
    const bool started = std::any_of(run.files.begin(), run.files.end(),
                                     [&](const taskrunner::ConfigFile& f) { return f.Phase == p.phase; });
    if (!started) {
      for (int i = 0; i < p.tasks; ++i) {
        ++serial_;
        std::string tag = phaseTag(m, p.phase);
        std::string arn = newTaskArn(fmt::format("{}/{}/{}/{}/{}", m.WarehouseID, m.ProjectID, m.RunID, p.phase, i));
        // Tasks are created at the planned phase start, not at now, so a late advance back-dates
        // them consistently. They start kStartDelaySeconds later.
        EcsTask& t = addTask(arn, cluster_, phaseTaskDef(m, p.phase, i), tag, phaseStart,
                             phaseStart.add(std::chrono::seconds(kStartDelaySeconds)));
        t.stopAt = p.endsAt;
        // Only the first task of a phase carries the plan's exit code. In a failing loader phase,
        // task 0 exits with the failure code and task 1 exits with 0.
        t.exitCode = i == 0 ? p.exitCode : 0;
        if (t.exitCode != 0) t.reason = "Essential container in task exited";
        run.files.push_back(taskrunner::ConfigFile{
            p.phase,
            fmt::format("s3://doraredevi-sandbox-sync/{}/{}/{}/{}-{}.json", m.WarehouseID, m.ProjectID, m.RunID,
                        p.phase, i),
            tag, arn, "PENDING"});
      }
    }
    // A task stopped before its phase's end (stop-task, sync stop) fails
    // the phase and ends the run there.
    std::optional<Time> early;
    std::string earlyErr;
    for (auto& f : run.files) {
      if (f.Phase != p.phase) continue;
      // Each file's ARN was registered by addTask above, so this lookup finds an existing task.
      EcsTask& t = tasks_[f.ARN];
      advanceTask(t, now);
      f.LastTaskStatus = t.task.LastStatus;
      // Only stops before the planned phase end count, and the earliest one wins. A task that ends
      // on schedule with a nonzero code is not early; its failure is recorded at the completion
      // step below.
      if (t.task.LastStatus == "STOPPED" && *t.task.StoppedAt < p.endsAt && (!early || *t.task.StoppedAt < *early)) {
        early = *t.task.StoppedAt;
        // The message names the task by the part of its ARN after the last '/'.
        earlyErr = fmt::format("task {} stopped with exit code {}", f.ARN.substr(f.ARN.rfind('/') + 1), t.exitCode);
      }
    }
    if (early) {
      // The failed phase and kPhaseDone get the same end time, so the run ends exactly at the
      // early stop.
      run.changes.push_back({p.phase, *early, earlyErr});
      run.changes.push_back({std::string(taskrunner::kPhaseDone), *early, ""});
      for (auto& f : run.files) {
        EcsTask& t = tasks_[f.ARN];
        // Every task created so far, in any phase, is made to stop by the early time with exit
        // code 143, unless it was already due to stop sooner. Tasks already STOPPED keep their
        // state, because advanceTask returns early for them. Later phases are never created.
        if (!t.stopAt || *t.stopAt > *early) {
          t.stopAt = *early;
          t.exitCode = 143;
          t.reason = "Sync stopped";
        }
        advanceTask(t, now);
        f.LastTaskStatus = t.task.LastStatus;
      }
      run.finished = true;
      return;
    }
    // The current phase is still running, so later phases are not looked at yet.
    if (now < p.endsAt) return;
    // The completion is pushed only once across repeated calls. An early-stop entry already
    // recorded for this phase also counts.
    const bool recorded = std::any_of(run.changes.begin(), run.changes.end(),
                                      [&](const taskrunner::StateChange& c) { return c.CompletedPhase == p.phase; });
    if (!recorded)
      run.changes.push_back(
          {p.phase, p.endsAt, p.exitCode ? fmt::format("{} exited with code {}", p.phase, p.exitCode) : ""});
    phaseStart = p.endsAt;
  }
  // This is reached only when every phase has ended, or when now is before StartedAt. The run
  // finishes one second after the last phase ends. A run with an empty plan is never marked
  // finished here.
  if (!run.plan.empty() && now >= run.plan.back().endsAt) {
    run.changes.push_back({std::string(taskrunner::kPhaseDone), run.plan.back().endsAt.add(std::chrono::seconds(1)), ""});
    run.finished = true;
  }
}

void World::advance(Time now) {
  // Times to the millisecond, as ECS and the task runner keep them.
  now.nanos -= now.nanos % 1000000;
  now_ = now;
  // Runs are advanced first, so they can set stop times on their tasks. Then every task is
  // advanced, including one-off tasks from ecsRunTask that belong to no run.
  for (auto& run : runs_) advanceRun(run, now);
  for (auto& [arn, t] : tasks_) advanceTask(t, now);
}

// Empty IDs act as wildcards, and run ID 0 matches any run. The latest StartedAt wins; because the
// comparison is >=, a tie goes to the later entry in runs_. Unfinished runs are included.
Run* World::findRun(const std::string& warehouseID, const std::string& projectID, int64_t runID) {
  Run* found = nullptr;
  for (auto& r : runs_) {
    if (!matches(warehouseID, r.meta.WarehouseID) || !matches(projectID, r.meta.ProjectID)) continue;
    if (runID != 0 && r.meta.RunID != runID) continue;
    if (!found || r.meta.StartedAt >= found->meta.StartedAt) found = &r;
  }
  return found;
}

namespace {

// What the sync-report service keeps of a finished run.
OJson reportRecord(const Run& r, const std::string& kind) {
  // The last non-empty error among the changes wins, and success means there was none. For a
  // finished run, finished_at is the kPhaseDone time, because that change is pushed last.
  std::string err;
  for (const auto& c : r.changes)
    if (!c.Err.empty()) err = c.Err;
  return OJson{{"run_id", r.meta.RunID},
               {"kind_id", kind + "::" + r.meta.WarehouseID},
               {"project_id", r.meta.ProjectID},
               {"run_type", runType(r)},
               {"started_at", r.meta.StartedAt.rfc3339Nano()},
               {"finished_at", r.changes.empty() ? "" : r.changes.back().EndTime.rfc3339Nano()},
               {"success", err.empty()},
               {"error", err}};
}

}  // namespace

Result<OJson> World::syncReport(const std::string& method, const Json& params) {
  auto text = [&](const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (method == "GetLastRun" || method == "GetLastSuccessRun") {
    std::string kindID = text("kind_id"), project = text("project_id");
    auto sep = kindID.find("::");
    // kind_id must look like "kind::warehouse". For example, "pg::w1" gives kind "pg" and
    // warehouse "w1".
    if (sep == std::string::npos) return fail("invalid kind_id: " + kindID);
    std::string kind = kindID.substr(0, sep), warehouseID = kindID.substr(sep + 2);
    const Run* last = nullptr;
    for (const auto& r : runs_) {
      if (!r.finished || r.meta.WarehouseID != warehouseID || r.meta.ProjectID != project) continue;
      // Success is worked out by building the full record, in the same way the response reports
      // it.
      if (method == "GetLastSuccessRun" && !reportRecord(r, kind)["success"].get<bool>()) continue;
      if (!last || r.meta.StartedAt >= last->meta.StartedAt) last = &r;
    }
    if (!last) return fail("Not found");
    return reportRecord(*last, kind);
  }
  if (method == "GetRunsPage") {
    std::string warehouseID = text("connector_id"), project = text("project_id"), start = text("exclusive_start_id");
    const bool ascending = params.value("ascending", false);
    // The page size defaults to 25, and also falls back to 25 when num_items is present but not an
    // integer.
    int64_t limit = params.contains("num_items") && params["num_items"].is_number_integer()
                        ? params["num_items"].get<int64_t>()
                        : 25;
    std::vector<const Run*> found;
    for (const auto& r : runs_)
      if (r.finished && r.meta.WarehouseID == warehouseID && r.meta.ProjectID == project) found.push_back(&r);
    std::sort(found.begin(), found.end(), [&](const Run* a, const Run* b) {
      return ascending ? a->meta.RunID < b->meta.RunID : a->meta.RunID > b->meta.RunID;
    });
    const db::Setting* w = warehouse(warehouseID);
    // The kind comes from the stored warehouse. Only an unknown warehouse falls back to the
    // request's connector field.
    std::string kind = w ? kindOf(*w) : text("connector");
    OJson out = OJson::array();
    // exclusive_start_id skips runs up to and including the one with that ID. For example,
    // descending IDs 5,4,3,2 with start "4" and limit 2 give 3,2. A start ID that matches nothing
    // gives an empty page.
    bool open = start.empty();
    for (const Run* r : found) {
      if (!open) {
        open = std::to_string(r->meta.RunID) == start;
        continue;
      }
      if (static_cast<int64_t>(out.size()) >= limit) break;
      out.push_back(reportRecord(*r, kind));
    }
    return out;
  }
  return fail("rpc: can't find method Connector." + method);
}

Result<OJson> World::taskRunner(const std::string& method, const Json& params) {
  using namespace taskrunner;
  if (method == "Status") {
    StatusRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    StatusResponse resp;
    // The answer is idle unless a matching run is found. Each matching unfinished run overwrites
    // the answer, so the last one in runs_ wins.
    resp.Status = "idle";
    for (const auto& r : runs_) {
      if (r.finished || r.meta.WarehouseID != req.WarehouseID || r.meta.ProjectID != req.ProjectID) continue;
      if (!matches(req.Type, runType(r))) continue;
      resp = StatusResponse{r.meta.RunID, r.meta.TaskID, "running", true};
    }
    return wire::toValue(resp);
  }
  if (method == "GetInternalState") {
    InternalStateRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    Run* r = findRun(req.WarehouseID, req.ProjectID, req.RunID);
    if (!r) return fail("not found");
    // Unfinished runs are returned too, with the files and changes recorded so far.
    InternalStateResponse resp{r->meta, r->files, r->changes};
    return wire::toValue(resp);
  }
  if (method == "History") {
    HistoryRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    std::vector<const Run*> found;
    for (const auto& r : runs_)
      if (r.finished && matches(req.WarehouseID, r.meta.WarehouseID) && matches(req.ProjectID, r.meta.ProjectID) &&
          matches(req.Type, runType(r)))
        found.push_back(&r);
    // Newest first, cut to 30 runs. Every finished run has at least its kPhaseDone change, so
    // changes.back() is its end. phaseTag rebuilds the started-by tag of the run's loader tasks.
    std::sort(found.begin(), found.end(),
              [](const Run* a, const Run* b) { return a->meta.StartedAt > b->meta.StartedAt; });
    // The task runner keeps the recent history: one page of the latest runs.
    constexpr size_t kHistoryPage = 30;
    if (found.size() > kHistoryPage) found.resize(kHistoryPage);
    HistoryResponse resp;
    resp.CompletedSyncs.emplace();
    for (const Run* r : found)
      resp.CompletedSyncs->push_back(CompletedSync{r->meta.WarehouseID, r->meta.ProjectID, r->meta.RunID, runType(*r),
                                                   r->replayRange, r->meta.StartedAt, r->changes.back().EndTime,
                                                   phaseTag(r->meta, "loader")});
    return wire::toValue(resp);
  }
  if (method == "List") {
    ListRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    ListResponse resp;
    resp.Tasks.emplace();
    // Only unfinished runs are listed. The project is not among the filters.
    for (const auto& r : runs_)
      if (!r.finished && matches(req.WarehouseID, r.meta.WarehouseID) && matches(req.Group, r.meta.RunGroup) &&
          matches(req.Type, runType(r)))
        resp.Tasks->push_back(r.meta);
    return wire::toValue(resp);
  }
  if (method == "Run" || method == "Replay") {
    ReplayRequest replay;
    RunRequest& req = replay.Run;
    // A replay request embeds the run request, so for Run the params are decoded straight into
    // that embedded part.
    auto ok = method == "Run" ? wire::fromValue(params, req) : wire::fromValue(params, replay);
    if (!ok) return std::unexpected(ok.error());
    const db::Setting* w = warehouse(req.WarehouseID);
    if (!w) return fail("warehouse not found: " + req.WarehouseID);
    bool knownProject = std::any_of(projects_.begin(), projects_.end(),
                                    [&](const db::Project& p) { return p.ID == req.ProjectID; });
    if (!knownProject) return fail("project not found: " + req.ProjectID);
    const std::string type = method == "Run" ? "run" : "replay";
    // Only one unfinished run per warehouse, project and type is allowed. A run and a replay may
    // go side by side.
    for (const auto& r : runs_)
      if (!r.finished && r.meta.WarehouseID == req.WarehouseID && r.meta.ProjectID == req.ProjectID &&
          runType(r) == type)
        return fail("Task already running");
    RequestMetadata m;
    m.ProjectID = req.ProjectID;
    m.WarehouseID = req.WarehouseID;
    m.DatabaseKind = kindOf(*w);
    // The run ID is the current Unix second, which is also what Run returns as group_id.
    m.RunID = now_.unix;
    m.SchemaNameOverride = req.SchemaNameOverride;
    m.Type = type;
    m.StartedAt = now_;
    m.LogLevel = req.LogLevel;
    m.CollectionFilter = req.CollectionFilter;
    m.RunGroup = req.RunGroup;
    m.ExcludeEventsData = req.ExcludeEventsData;
    m.ExcludeObjectsData = req.ExcludeObjectsData;
    std::optional<ReplayRange> range;
    if (type == "replay") {
      auto from = parseMinuteForm(replay.ReplayFrom);
      auto to = parseMinuteForm(replay.ReplayTo);
      if (!from || !to) return fail("invalid replay range: " + replay.ReplayFrom + " to " + replay.ReplayTo);
      // An equal from and to is accepted. Notify counts as set only when it is non-empty.
      if (*to < *from) return fail("invalid replay range: replay_to is before replay_from");
      m.ReplayFrom = *from;
      m.ReplayTo = *to;
      m.ForceReport = replay.ForceReport;
      m.Notify = NullString{replay.Notify, !replay.Notify.empty()};
      range = ReplayRange{*from, *to};
    }
    // A sync started here is short, so that it can be watched to its end.
    const int64_t s = syncSecondsBase_;
    // Integer division splits the base. For example, a base of 100 gives 15, 25, 25 and 35
    // seconds, while a base of 10 gives 1, 2, 2 and 3. The fail code is 0, so these runs succeed
    // unless they are stopped.
    auto plan = planFrom(now_, {{"scanner", s * 15 / 100}, {"downloader", s * 25 / 100},
                                {"processor", s * 25 / 100}, {"loader", s * 35 / 100}}, 0);
    Run& run = startRun(std::move(m), std::move(plan), now_);
    run.replayRange = range;
    return OJson{{"group_id", run.meta.RunID}};
  }
  if (method == "Stop") {
    StopRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    // Only an unfinished run whose task-runner ID matches is stopped. Each of its not-yet-stopped
    // tasks gets the current time as its stop, with exit code 143. advanceRun then sees a stop
    // before the phase end and ends the run with that phase failed.
    for (auto& r : runs_) {
      if (r.finished || r.meta.TaskID != req.TaskID) continue;
      for (auto& f : r.files) {
        EcsTask& t = tasks_[f.ARN];
        if (t.task.LastStatus != "STOPPED") {
          t.stopAt = now_;
          t.exitCode = 143;
          t.reason = "Sync stopped";
        }
      }
      advanceRun(r, now_);
      return OJson{{"message", "stopping " + req.TaskID}};
    }
    return fail("not found");
  }
  if (method == "RunTime") {
    RunTimeRequest req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    // The first matching unfinished run in runs_ answers with its start time.
    for (const auto& r : runs_)
      if (!r.finished && matches(req.TaskID, r.meta.TaskID) && matches(req.WarehouseID, r.meta.WarehouseID) &&
          matches(req.ProjectID, r.meta.ProjectID) && matches(req.Type, runType(r)))
        return wire::toValue(RunTimeResponse{r.meta.StartedAt});
    return fail("not found");
  }
  return fail("rpc: can't find method TaskRunner." + method);
}

Result<OJson> World::ecsState(const std::string& method, const Json& params) {
  if (method == "Get") {
    ecsstate::GetParams req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    auto it = tasks_.find(req.TaskARN);
    if (it == tasks_.end()) return fail("not found");
    // The task is returned as of the last advance; this path does not advance time itself.
    return wire::toValue(ecsstate::GetResult{it->second.task});
  }
  if (method == "List") {
    ecsstate::ListParams req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    ecsstate::ListResult out;
    out.Tasks.emplace();
    // Tasks are listed in creation order. Family compares the text before ':', and DesiredStatus
    // uses the same rule as ecsTaskJson. A zero CreatedSince applies no time filter.
    for (const auto& arn : taskOrder_) {
      const EcsTask& t = tasks_[arn];
      if (!matches(req.Cluster, t.cluster) || !matches(req.StartedBy, t.startedBy)) continue;
      if (!req.Family.empty() && t.taskDefinition.substr(0, t.taskDefinition.find(':')) != req.Family) continue;
      if (!req.DesiredStatus.empty() && req.DesiredStatus != (t.stopAt ? "STOPPED" : "RUNNING")) continue;
      if (!req.CreatedSince.isZero() && *t.task.CreatedAt < req.CreatedSince) continue;
      out.Tasks->push_back(t.task);
    }
    return wire::toValue(out);
  }
  return fail("rpc: can't find method Tasks." + method);
}

Result<OJson> World::ecsRunTask(const Json& body) {
  // The world is brought up to the wall clock under the lock before the new task is added, so its
  // times follow every earlier change.
  std::lock_guard lock(mu_);
  advance(Time::nowUTC());
  std::string cluster = body.value("cluster", "default");
  std::string def = body.value("taskDefinition", "");
  // A missing cluster means "default", and it must equal the world's only cluster.
  if (cluster != cluster_) return std::unexpected(awsError("ClusterNotFoundException", "Cluster not found."));
  if (def.empty()) return std::unexpected(awsError("InvalidParameterException", "TaskDefinition can not be blank."));
  ++serial_;
  // The seed is the definition plus the current second. The serial_ bump keeps two calls in the
  // same second apart.
  std::string arn = newTaskArn(def + "/" + std::to_string(now_.unix));
  EcsTask& t = addTask(arn, cluster, def, body.value("startedBy", ""), now_,
                       now_.add(std::chrono::seconds(kStartDelaySeconds + 1)));
  // One-off maintenance and replay chunk tasks run for a few minutes.
  t.stopAt = now_.add(std::chrono::seconds(180));
  // The reply shows the task still PENDING, with desiredStatus RUNNING, because the stop time lies
  // ahead.
  return OJson{{"tasks", OJson::array({ecsTaskJson(t, identity_.account, identity_.region)})},
               {"failures", OJson::array()}};
}

Result<OJson> World::ecsStopTask(const Json& body) {
  std::lock_guard lock(mu_);
  advance(Time::nowUTC());
  std::string cluster = body.value("cluster", "");
  std::string task = body.value("task", "");
  if (cluster.empty()) cluster = "default";
  if (cluster != cluster_) return std::unexpected(awsError("ClusterNotFoundException", "Cluster not found."));
  // Either a full ARN or a bare task ID is accepted; only the part after the last '/' is used.
  std::string id = task.substr(task.rfind('/') == std::string::npos ? 0 : task.rfind('/') + 1);
  for (auto& [arn, t] : tasks_) {
    // The first task in tasks_ whose ARN ends with "/id" in the same cluster is the one handled.
    if (id.empty() || !arn.ends_with("/" + id) || t.cluster != cluster) continue;
    // A stop already due at or before now is left alone, and so keeps its own exit code and
    // reason.
    if (t.task.LastStatus != "STOPPED" && (!t.stopAt || *t.stopAt > now_)) {
      t.stopAt = now_;
      t.exitCode = 143;
      t.reason = "Task stopped by user";
    }
    // The answer is built before advancing, so it shows desiredStatus STOPPED with the previous
    // lastStatus. The advance then applies the stop and lets any run owning the task end on it.
    OJson answer = {{"task", ecsTaskJson(t, identity_.account, identity_.region)}};
    advance(now_);
    return answer;
  }
  return std::unexpected(awsError("InvalidParameterException", "The referenced task was not found."));
}

}  // namespace qx::sandbox
