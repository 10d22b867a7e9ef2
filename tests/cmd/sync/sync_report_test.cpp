// The sync group's run selection and status report, and the helpers the
// report is made of.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/taskrunner/fields.h"
#include "cmd/sync/sync.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "wire/codec.h"

namespace qx::cmd::sync {
namespace {

using nlohmann::json;

constexpr int64_t kRunID = 1714557600;      // 2024-05-01T10:00:00Z
constexpr int64_t kLastGoodRun = 1714471200;  // 2024-04-30T10:00:00Z

Time at(std::string_view rfc3339) { return *parseRFC3339(rfc3339); }

class SyncReportTest : public ::testing::Test {
 protected:
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  Runner runner{fakes::makeDal(svc.url()), &s.io};
  Params params{"", "w1", "p1", kRunID, "run"};
  const Time now = at("2024-05-01T12:00:00Z");

  void SetUp() override {
    // The warehouse kind, looked up before every sync-report call.
    svc.serveResult("DatabaseSetting.GetOne", {{"id", "w1"}, {"databaseId", "d1"}, {"workspaceId", "ws1"}});
    svc.serveResult("Database.GetOne", {{"id", "d1"}, {"slug", "redshift"}});
  }
};

json runState() {
  json meta = {{"WarehouseID", "w1"},
               {"ProjectID", "p1"},
               {"DatabaseKind", "redshift"},
               {"RunID", kRunID},
               {"TaskID", "t-1"},
               {"Type", "run"},
               {"StartedAt", "2024-05-01T10:00:00Z"},
               {"EventsScannerTaskDef", "es:1"},
               {"EventDownloaderTaskDef", "ed:2"},
               {"ObjectsScannerTaskDef", "os:3"},
               {"DownloaderTaskDef", "od:4"},
               {"ProcessorTaskDef", "pr:5"},
               {"LoaderTaskDef", "lo:6"},
               {"CollectionFilter", {"users", "orders"}},
               {"LogLevel", "debug"},
               {"RunGroup", "g1"},
               {"Notify", {{"String", "rir"}, {"Valid", false}}}};
  auto file = [](std::string phase, std::string status) {
    return json{{"phase", phase}, {"arn", ""}, {"last_task_status", status}};
  };
  json files = {file("loader", "RUNNING"),   file("downloader", "STOPPED"),     file("scanner", "STOPPED"),
                file("scanner", "STOPPED"),  file("loader", "PENDING"),         file("loader", "PROVISIONING"),
                file("", "STOPPED"),         file("processor", "DEACTIVATING"), file("loader", "STOPPED")};
  json changes = {{{"CompletedPhase", "scanner"}, {"EndTime", "2024-05-01T10:04:05Z"}, {"Err", ""}},
                  {{"CompletedPhase", "downloader"}, {"EndTime", "2024-05-01T10:10:05Z"}, {"Err", "boom"}}};
  return {{"RequestMetadata", meta}, {"ConfigFiles", files}, {"StateChanges", changes}};
}

json replayState() {
  json meta = {{"WarehouseID", "w2"},
               {"ProjectID", "p2"},
               {"DatabaseKind", "snowflake"},
               {"RunID", kRunID},
               {"TaskID", "t-2"},
               {"Type", "replay"},
               {"StartedAt", "2024-05-01T10:00:00Z"},
               {"ReplayFrom", "2024-04-01T00:00:00+02:00"},
               {"ReplayTo", "2024-04-02T00:00:00Z"},
               {"ExcludeObjectsData", true},
               {"ForceReport", true},
               {"DryRunEnabled", true},
               {"DryRunType", "full"},
               {"SchemaNameOverride", "s_override"},
               {"LoaderTaskDef", "loader:7"},
               {"CollectionFilter", json::array()},
               {"Notify", {{"String", ""}, {"Valid", true}}}};
  json changes = {{{"CompletedPhase", "scanner"}, {"EndTime", "2024-05-01T10:01:00Z"}, {"Err", ""}},
                  {{"CompletedPhase", "loader"}, {"EndTime", "2024-05-01T10:03:30.5Z"}, {"Err", ""}},
                  {{"CompletedPhase", "done"}, {"EndTime", "2024-05-01T10:03:31Z"}, {"Err", ""}}};
  return {{"RequestMetadata", meta}, {"ConfigFiles", json::array()}, {"StateChanges", changes}};
}

constexpr std::string_view kRunReport = R"(Request:
+-------------+---------------------------------------------------------+
| Warehouse   | w1 (redshift)                                           |
| Project     | p1                                                      |
| Run ID      | 1714557600                                              |
| Task ID     | t-1                                                     |
| Type        | run                                                     |
| Sync Range  | 2024-04-30T10:00:00Z ➙ 2024-05-01T10:00:00Z (Estimated) |
| Collections | users, orders                                           |
| Reporting   | ✔                                                       |
| Log Level   | debug                                                   |
| Run Group   | g1                                                      |
| Notify      | @rir (slack)                                            |
+-------------+---------------------------------------------------------+

Task Definitions:
+--------------------+------+
| Events Scanner     | es:1 |
| Events Downloader  | ed:2 |
| Objects Scanner    | os:3 |
| Objects Downloader | od:4 |
| Processor          | pr:5 |
| Loader             | lo:6 |
+--------------------+------+

Timing:
+------------+------------------------------------+
| Started    | 2 hours ago (2024-05-01T10:00:00Z) |
| Scanner    | 4m5s                               |
| Downloader | 6m0s (boom)                        |
+------------+------------------------------------+

Tasks:
+------------+---------------------------------+
| Scanner    | 2 STOPPED                       |
| Downloader | 1 STOPPED                       |
| Loader     | 1 STOPPED, 1 RUNNING, 1 PENDING |
| Processor  |                                 |
+------------+---------------------------------+
Use the tasks sub-command to print for more details.
)";

constexpr std::string_view kReplayReport = R"(Request:
+-----------------+--------------------------------------------------+
| Warehouse       | w2 (snowflake)                                   |
| Project         | p2                                               |
| Run ID          | 1714557600                                       |
| Task ID         | t-2                                              |
| Replay          | 2024-04-01T00:00:00+02:00 ➙ 2024-04-02T00:00:00Z |
| Events          | ✔                                                |
| Objects         | ✕                                                |
| Reporting       | ✔                                                |
| Schema Override | s_override                                       |
| Dry Run         | full                                             |
+-----------------+--------------------------------------------------+

Task Definitions:
+--------------------+----------+
| Events Scanner     |          |
| Events Downloader  |          |
| Objects Scanner    |          |
| Objects Downloader |          |
| Processor          |          |
| Loader             | loader:7 |
+--------------------+----------+

Timing:
+----------+------------------------------------+
| Started  | 2 hours ago (2024-05-01T10:00:00Z) |
| Scanner  | 1m0s                               |
| Loader   | 2m30.5s                            |
| Done     | 500ms                              |
| Finished | 1 hour ago (2024-05-01T10:03:31Z)  |
| Duration | 3m31s                              |
+----------+------------------------------------+

Tasks:
Use the tasks sub-command to print for more details.
)";

TEST_F(SyncReportTest, DrawsTheReportOfARunAndOfAReplay) {
  struct Case {
    const char* name;
    json state;
    std::string_view report;
  };
  for (const auto& c : {Case{"run", runState(), kRunReport}, Case{"replay", replayState(), kReplayReport}}) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer service;
    service.allowUnused();  // the cases that stop early leave later answers unused
    service.onResult("DatabaseSetting.GetOne", {{"id", "w1"}, {"databaseId", "d1"}});
    service.onResult("Database.GetOne", {{"id", "d1"}, {"slug", "redshift"}});
    service.onResult("TaskRunner.GetInternalState", c.state);
    service.onResult("Connector.GetLastSuccessRun", {{"run_id", kLastGoodRun}, {"other", "ignored"}});
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};

    ASSERT_TRUE(Status(r, params, now));
    EXPECT_EQ(out.out.str(), c.report);
    // The run ID was given: no latest-run lookup, the ID goes as a quoted decimal.
    EXPECT_EQ(service.callCount("TaskRunner.Status"), 0u);
    EXPECT_EQ(service.requests("TaskRunner.GetInternalState").at(0).params,
              (json{{"warehouse_id", "w1"}, {"project_id", "p1"}, {"run_id", "1714557600"}}));
    EXPECT_EQ(service.requests("Connector.GetLastSuccessRun").at(0).params,
              (json{{"kind_id", "redshift::w1"}, {"project_id", "p1"}}));
  }
}

TEST_F(SyncReportTest, ColoursTheReportWhenAsked) {
  svc.onResult("TaskRunner.GetInternalState", runState());
  svc.onResult("Connector.GetLastSuccessRun", {{"run_id", kLastGoodRun}});
  fakes::Streams colored("", true);
  Runner r{runner.dal, &colored.io};
  ASSERT_TRUE(Status(r, params, now));
  const std::string out = colored.out.str();
  for (std::string_view piece : {
           "w1 (\x1b[31mredshift\x1b[0m)",
           "\x1b[35mt-1\x1b[0m",
           "\x1b[34m2024-04-30T10:00:00Z ➙ 2024-05-01T10:00:00Z (Estimated)\x1b[0m",
           "\x1b[36m@rir\x1b[0m (slack)",
           "\x1b[32m2 hours ago\x1b[0m (2024-05-01T10:00:00Z)",
           "6m0s (\x1b[31mboom\x1b[0m)",
           "1 \x1b[31mSTOPPED\x1b[0m, 1 \x1b[32mRUNNING\x1b[0m, 1 \x1b[33mPENDING\x1b[0m",
           "\x1b[33mUse the tasks sub-command to print for more details.\x1b[0m\n",
       }) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  }
}

TEST_F(SyncReportTest, WithoutASuccessfulRunTheRangeReachesBackTwoMonths) {
  svc.onResult("TaskRunner.GetInternalState", runState());
  svc.onError("Connector.GetLastSuccessRun", "Not found");
  ASSERT_TRUE(Status(runner, params, now));
  EXPECT_NE(s.out.str().find("| 2024-03-01T10:00:00Z ➙ 2024-05-01T10:00:00Z (Estimated) |"), std::string::npos)
      << s.out.str();
}

// Every way the report can fail, with the whole error chain. Nothing of the
// report is written in any of them.
TEST_F(SyncReportTest, FailuresComeBackWithTheirContext) {
  struct Case {
    const char* name;
    Params params;
    std::function<void(fakes::JsonRpcServer&)> setup;
    std::string error;
  };
  const json workspace = {{"id", "ws1"}, {"slug", "acme"}};
  const json warehouse = {{"id", "w1"}, {"databaseId", "d1"}, {"workspaceId", "ws1"}};
  const std::vector<Case> cases = {
      {"warehouse picker fails", {"acme", "", "p1", 0, "run"},
       [](auto& f) { f.onError("Workspace.GetOne", "no such workspace"); },
       "unable to choose sync: unable to pick warehouse: unable to find workspace: no such workspace"},
      {"warehouse picker picks nothing", {"acme", "", "p1", 0, "run"},
       [&](auto& f) {
         f.onResult("Workspace.GetOne", workspace);
         f.onResult("DatabaseSetting.GetAll", json::array({{{"id", ""}, {"workspaceId", "ws1"}}}));
       },
       "unable to choose sync: unable to pick warehouse"},
      {"project list fails", {"acme", "w1", "", 0, "run"},
       [](auto& f) { f.onError("DatabaseSetting.GetOne", "db down"); },
       "unable to choose sync: unable to get workspace: db down"},
      {"project picker fails", {"acme", "w1", "", 0, "run"},
       [&](auto& f) { f.onResult("Project.GetAllByWorkspace", json::array()); },
       "unable to choose sync: unable to choose project: no projects to pick from"},
      {"project picker picks nothing", {"acme", "w1", "", 0, "run"},
       [&](auto& f) { f.onResult("Project.GetAllByWorkspace", json::array({{{"id", ""}}})); },
       "unable to choose sync: unable to choose project"},
      {"latest run lookup fails", {"", "w1", "p1", 0, "run"},
       [](auto& f) { f.onError("TaskRunner.Status", "runner down"); },
       "unable to choose sync: unable to get latest run id: runner down"},
      {"no run at all", {"", "w1", "p1", 0, "run"},
       [](auto& f) {
         f.onResult("TaskRunner.Status", {{"running", false}});
         f.onResult("Connector.GetLastRun", json::object());
       },
       "unable to choose sync: unable to get latest run id"},
      {"run state fails", {"", "w1", "p1", kRunID, "run"},
       [](auto& f) { f.onError("TaskRunner.GetInternalState", "state down"); }, "unable to get run state: state down"},
      {"last successful run fails", {"", "w1", "p1", kRunID, "run"},
       [](auto& f) {
         f.onResult("TaskRunner.GetInternalState", runState());
         f.onError("Connector.GetLastSuccessRun", "not found");  // only "Not found" means none
       },
       "unable to get last successful sync: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer service;
    service.allowUnused();  // the cases that stop early leave later answers unused
    // The case's answers first: answers of one method are used in order.
    c.setup(service);
    service.onResult("DatabaseSetting.GetOne", warehouse);
    service.onResult("Database.GetOne", {{"id", "d1"}, {"slug", "redshift"}});
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};

    auto res = Status(r, c.params, now);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, c.error);
    EXPECT_EQ(out.out.str().find("Request:"), std::string::npos);
  }
}

TEST_F(SyncReportTest, ChoosesTheRunToReport) {
  struct Case {
    const char* name;
    Params params;
    std::function<void(fakes::JsonRpcServer&)> setup;
    Selection want;
    size_t statusCalls;
  };
  const std::vector<Case> cases = {
      {"run ID given", {"", "w1", "p1", 42, "run"}, [](auto&) {}, {"w1", "p1", 42}, 0},
      {"running run of the asked type", {"", "w1", "p1", 0, "replay"},
       [](auto& f) { f.onResult("TaskRunner.Status", {{"running", true}, {"run_id", 77}}); }, {"w1", "p1", 77}, 1},
      // Only a replay runs, a plain run is asked for: the last finished run.
      {"nothing of the type running", {"", "w1", "p1", 0, "run"},
       [](auto& f) {
         f.onResult("TaskRunner.Status", {{"running", false}, {"run_id", 99}});
         f.onResult("Connector.GetLastRun", {{"run_id", 55}});
       },
       {"w1", "p1", 55}, 1},
      {"IDs as given without a workspace, even empty", {"", "", "", 42, "run"}, [](auto&) {}, {"", "", 42}, 0},
      {"warehouse and project picked from the workspace", {"acme", "", "", 42, "run"},
       [](auto& f) {
         f.onResult("Workspace.GetOne", {{"id", "ws1"}, {"slug", "acme"}});
         f.onResult("DatabaseSetting.GetAll", json::array({{{"id", "w9"}, {"workspaceId", "ws1"}}}));
         f.onResult("Project.GetAllByWorkspace", json::array({{{"id", "p9"}}}));
       },
       {"w9", "p9", 42}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer service;
    service.allowUnused();  // the cases that stop early leave later answers unused
    service.onResult("DatabaseSetting.GetOne", {{"id", "w9"}, {"databaseId", "d1"}, {"workspaceId", "ws1"}});
    service.onResult("Database.GetOne", {{"id", "d1"}, {"slug", "redshift"}});
    c.setup(service);
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};

    auto sel =
        getSync(r, c.params.WorkspaceSlug, c.params.WarehouseID, c.params.ProjectID, c.params.RunID, c.params.RunType);
    ASSERT_TRUE(sel) << sel.error().message;
    EXPECT_EQ(sel->WarehouseID, c.want.WarehouseID);
    EXPECT_EQ(sel->ProjectID, c.want.ProjectID);
    EXPECT_EQ(sel->RunID, c.want.RunID);
    ASSERT_EQ(service.callCount("TaskRunner.Status"), c.statusCalls);
    if (c.statusCalls) {
      EXPECT_EQ(service.requests("TaskRunner.Status").at(0).params,
                (json{{"project_id", "p1"}, {"warehouse_id", "w1"}, {"type", c.params.RunType}}));
    }
  }
}

// ---- helpers of the report ----

TEST(SyncHelpersTest, TitleForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"loader", "Loader"},       {"events-scanner", "Events-Scanner"}, {"snake_case", "Snake_case"},
      {"v2phase", "V2phase"},     {"2nd-run", "2nd-Run"},               {"a.b c", "A.B C"},
      {"", ""},                   {"Loader", "Loader"},                 {"é-ü", "É-Ü"},
  };
  for (const auto& [slug, want] : cases) EXPECT_EQ(titleForm(slug), want) << slug;
}

TEST(SyncHelpersTest, SyncRangeEstimate) {
  struct Case {
    int64_t runID;
    int64_t lastSuccess;
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {kRunID, kLastGoodRun, "2024-04-30T10:00:00Z", "2024-05-01T10:00:00Z"},
      {kRunID, 0, "2024-03-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {kRunID, -5, "2024-03-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      // April 30 minus two months rolls over to March 2 in a non-leap year.
      {1682856000, 0, "2023-03-02T12:00:00Z", "2023-04-30T12:00:00Z"},
      // Across the new year: January 31 minus two months is "November 31", December 1.
      {1706659200, 0, "2023-12-01T00:00:00Z", "2024-01-31T00:00:00Z"},
  };
  for (const auto& c : cases) {
    const SyncRange r = estimateSyncRange(c.runID, c.lastSuccess);
    EXPECT_EQ(r.from.rfc3339(), c.from) << c.runID << " " << c.lastSuccess;
    EXPECT_EQ(r.to.rfc3339(), c.to) << c.runID << " " << c.lastSuccess;
  }
}

TEST(SyncHelpersTest, TimingMeasuresEachPhaseFromThePreviousOne) {
  taskrunner::InternalStateResponse state;
  ASSERT_TRUE(wire::fromValue(replayState(), state));
  runTiming t = timingFromInternalState(state);
  EXPECT_EQ(t.start, at("2024-05-01T10:00:00Z"));
  EXPECT_EQ(t.finish, at("2024-05-01T10:03:31Z"));
  ASSERT_EQ(t.phases.size(), 3u);
  EXPECT_EQ(t.phases[0].slug, "scanner");
  EXPECT_EQ(t.phases[0].duration, std::chrono::seconds(60));
  EXPECT_EQ(t.phases[1].duration, std::chrono::milliseconds(150'500));
  EXPECT_EQ(t.phases[2].slug, "done");
  EXPECT_EQ(t.phases[2].duration, std::chrono::milliseconds(500));

  state.StateChanges.reset();  // nothing completed yet
  t = timingFromInternalState(state);
  EXPECT_TRUE(t.phases.empty());
  EXPECT_TRUE(t.finish.isZero());
}

TEST(SyncHelpersTest, TaskSummaryOrderAndCounts) {
  taskrunner::InternalStateResponse state;
  ASSERT_TRUE(wire::fromValue(runState(), state));
  // A phase completing twice is listed once; a completed phase without files
  // gives no row.
  state.StateChanges->push_back({"scanner", at("2024-05-01T10:11:00Z"), ""});
  state.StateChanges->push_back({"notifier", at("2024-05-01T10:12:00Z"), ""});

  const auto summaries = tasksFromInternalState(state);
  std::vector<std::string> slugs;
  for (const auto& s : summaries) slugs.push_back(s.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{"scanner", "downloader", "loader", "processor"}));
  const std::map<std::string, int64_t> loader = {{"PENDING", 1}, {"PROVISIONING", 1}, {"RUNNING", 1}, {"STOPPED", 1}};
  EXPECT_EQ(summaries[2].statuses, loader);
}

TEST(SyncHelpersTest, TaskSummaryText) {
  struct Case {
    std::map<std::string, int64_t> statuses;
    bool color;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{{"RUNNING", 1}, {"STOPPED", 3}}, false, "3 STOPPED, 1 RUNNING"},
      {{{"PENDING", 2}, {"DEPROVISIONING", 5}}, false, "2 PENDING"},
      {{{"DEPROVISIONING", 5}}, false, ""},
      {{{"PENDING", 1}, {"RUNNING", 2}, {"STOPPED", 3}}, true,
       "3 \x1b[31mSTOPPED\x1b[0m, 2 \x1b[32mRUNNING\x1b[0m, 1 \x1b[33mPENDING\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ((phaseTasks{"p", c.statuses}.print(Palette{c.color})), c.want);
}

}  // namespace
}  // namespace qx::cmd::sync
