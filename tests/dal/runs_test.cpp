// Task-runner and sync-report operations against the fake services: the
// exact requests, the merging and filtering of running syncs, and the error
// chains of the run lookups.
#include "dal/runs.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx::dal {
namespace {

using fakes::Answer;
using fakes::JsonRpcServer;
using nlohmann::json;

// The single parameter record of a request, with its keys in the order sent.
std::string paramsText(const fakes::Request& r) {
  // Re-parses the raw body as ordered_json, so the keys keep the order they were sent in; plain
  // json would sort them. It takes the first element of the params array.
  return nlohmann::ordered_json::parse(r.body)["params"].at(0).dump();
}

// Lists the method of every request in arrival order, so a test can check which calls were made
// and which were skipped after a failure.
std::vector<std::string> methods(const JsonRpcServer& svc) {
  std::vector<std::string> out;
  for (const auto& r : svc.requests()) out.push_back(r.method);
  return out;
}

// A run request filled in every field, to show which ones RunTask and
// ReplayTask take over.
taskrunner::RunRequest everyField() {
  // Fills every field with a non-default value so the expected text shows what is sent unchanged,
  // what is replaced and what is cleared.
  taskrunner::RunRequest r;
  r.ProjectID = "ignored-project";
  r.WarehouseID = "ignored-warehouse";
  r.DatabaseKind = "redshift";
  r.EventsScannerTaskDef = r.ObjectsScannerTaskDef = r.EventDownloaderTaskDef = "td";
  r.DownloaderTaskDef = r.ProcessorTaskDef = r.LoaderTaskDef = "td";
  r.ProcessorS3Bucket = "bucket";
  r.SchemaNameOverride = "custom_schema";
  r.DryRun = "true";
  r.LogLevel = "debug";
  r.CollectionFilter = std::vector<std::string>{"order_completed", "pages"};
  r.RunGroup = "g1";
  r.ExcludeEventsData = true;
  r.VersionChannel = "qa";
  r.Notify = "someone";
  return r;
}

// The expected leading keys. The project and warehouse IDs come from the call's arguments, not the
// request's. Kind, task defs, bucket and dry_run go as empty strings, while the schema override
// and log level are kept.
constexpr const char* kRunKeys =
    R"({"project_id":"P1","warehouse_id":"W1","database_kind":"","events_scanner_task_def":"",)"
    R"("objects_scanner_task_def":"","event_downloader_task_def":"","downloader_task_def":"",)"
    R"("processor_task_def":"","loader_task_def":"","processor_s3_bucket":"",)"
    R"("schema_name_override":"custom_schema","dry_run":"","log_level":"debug",)";

TEST(Runs, RunAndReplayRequestsCarryOnlyWhatTheOperatorChose) {
  JsonRpcServer svc;
  svc.onResult("TaskRunner.Run", {{"group_id", 1562000000}});
  svc.onResult("TaskRunner.Replay", {{"group_id", 1562000001}});
  auto d = fakes::makeDal(svc.url());

  // The W1 and P1 arguments take the place of the request's ignored IDs.
  auto runID = RunTask(*d, "W1", "P1", everyField());
  ASSERT_TRUE(runID) << runID.error().message;
  EXPECT_EQ(*runID, 1562000000);

  taskrunner::RunRequest noCollections = everyField();
  noCollections.CollectionFilter = std::vector<std::string>{};  // present but empty still goes as null
  ASSERT_TRUE(RunTask(*d, "W1", "P1", noCollections));

  taskrunner::ReplayRequest replay;
  replay.Run = everyField();
  replay.ForceReport = true;
  replay.Notify = "rir";
  // Each bound is written in its own zone.
  const Time from = *parseRFC3339("2019-07-01T13:05:59+02:00");
  const Time to = Time::fromUnix(1561939500);  // 2019-07-01T00:05Z
  auto replayID = ReplayTask(*d, "W1", "P1", from, to, replay);
  ASSERT_TRUE(replayID) << replayID.error().message;
  EXPECT_EQ(*replayID, 1562000001);

  // run_group, the exclude flag and version_channel are kept. The run's own Notify goes under a
  // capitalised key as an empty string, while the replay's notify appears separately at the end.
  const std::string runTail =
      R"("run_group":"g1","exclude_events_data":true,"exclude_objects_data":false,"version_channel":"qa","Notify":"")";
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Run").at(0)),
            std::string(kRunKeys) + R"("collection_filter":["order_completed","pages"],)" + runTail + "}");
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Run").at(1)),
            std::string(kRunKeys) + R"("collection_filter":null,)" + runTail + "}");
  // Each replay bound keeps the clock time of its own offset, at minute precision: the +02:00
  // bound is sent as 13:05 with its seconds dropped, and the Unix bound as 00:05.
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Replay").at(0)),
            std::string(kRunKeys) + R"("collection_filter":["order_completed","pages"],)" + runTail +
                R"(,"replay_from":"2019-07-01T13:05","replay_to":"2019-07-01T00:05","force_report":true,)"
                R"("notify":"rir"})");
}

// Service errors are returned as the message alone, without a prefix.
TEST(Runs, RefusalsComeBackUnchanged) {
  JsonRpcServer svc;
  svc.onError("TaskRunner.Run", "Task already running");
  svc.onError("TaskRunner.Replay", "Task already running");
  svc.onError("TaskRunner.Stop", "no such task");
  svc.onError("TaskRunner.History", "boom");
  auto d = fakes::makeDal(svc.url());

  // RunTask's refusal must equal kTaskAlreadyRunning, so callers can compare against that
  // constant.
  EXPECT_EQ(RunTask(*d, "W1", "P1", {}).error().message, kTaskAlreadyRunning);
  EXPECT_EQ(ReplayTask(*d, "W1", "P1", Time::fromUnix(0), Time::fromUnix(60), {}).error().message,
            "Task already running");
  EXPECT_EQ(StopTask(*d, "t-1").error().message, "no such task");
  EXPECT_EQ(GetSyncHistory(*d, "run", "W1", "P1").error().message, "boom");
}

TEST(Runs, StateHistoryAndStopRequests) {
  JsonRpcServer svc;
  svc.onResult("TaskRunner.GetInternalState",
               {{"RequestMetadata", {{"RunID", 42}, {"TaskID", "t-42"}}}, {"ConfigFiles", nullptr}});
  svc.onResult("TaskRunner.History",
               {{"CompletedSyncs", json::array({{{"RunID", 2}}, {{"RunID", 1}}})}});
  svc.onResult("TaskRunner.Stop", json::object());
  svc.onResult("TaskRunner.Status", {{"run_id", 9}, {"task_id", "t-9"}, {"status", "running"}, {"running", true}});
  auto d = fakes::makeDal(svc.url());

  struct StateCase {
    const char* warehouse;
    const char* project;
    int64_t runID;
    const char* want;
  };
  // Empty warehouse and project IDs are left out, a run ID of 0 is left out, and a non-zero run ID
  // is sent as a string.
  const StateCase cases[] = {
      {"W1", "P1", 0, R"({"warehouse_id":"W1","project_id":"P1"})"},
      {"W1", "P1", 42, R"({"warehouse_id":"W1","project_id":"P1","run_id":"42"})"},
      {"", "", 42, R"({"run_id":"42"})"},
  };
  // The index matches request order, because each call sends exactly one GetInternalState request.
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto state = GetRunState(*d, cases[i].warehouse, cases[i].project, cases[i].runID);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->RequestMetadata.TaskID, "t-42");
    EXPECT_EQ(paramsText(svc.requests("TaskRunner.GetInternalState").at(i)), cases[i].want) << i;
  }

  auto history = GetSyncHistory(*d, "replay", "W1", "");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ(history->at(0).RunID, 2);  // service order kept
  // Unlike the state request, the history request sends an empty ProjectID instead of leaving it
  // out.
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.History").at(0)),
            R"({"WarehouseID":"W1","ProjectID":"","Type":"replay"})");

  ASSERT_TRUE(StopTask(*d, "t-42"));
  ASSERT_TRUE(StopTask(*d, ""));
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Stop").at(0)), R"({"task_id":"t-42"})");
  // An empty task ID sends an empty object.
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Stop").at(1)), "{}");

  auto status = GetRunStatus(*d, "W1", "P1", "run");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->TaskID, "t-9");
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Status").at(0)),
            R"({"project_id":"P1","warehouse_id":"W1","type":"run"})");
}

json entry(const char* taskID, const char* kind, const char* type) {
  return {{"TaskID", taskID}, {"DatabaseKind", kind}, {"Type", type}};
}

// Answers "TaskRunner.List" by the type asked for.
void listByType(JsonRpcServer& svc, json runs, json replays, bool replaysFail = false) {
  // The handler answers according to the type parameter; only the replay list can be made to fail.
  svc.onHandler("TaskRunner.List", [=](const fakes::Request& r) {
    const std::string type = r.params.value("type", "");
    if (type == "run") return Answer::result({{"tasks", runs}});
    if (type == "replay" && replaysFail) return Answer::error("list unavailable");
    return Answer::result({{"tasks", replays}});
  });
}

std::vector<std::string> taskIDs(const std::vector<taskrunner::RequestMetadata>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.TaskID);
  return out;
}

// Task IDs differ in letter case, and one kind is written "Redshift", so the cases show byte-order
// sorting and exact kind matching.
TEST(Runs, RunningSyncs) {
  const json runs = json::array({entry("t-c", "redshift", "run"), entry("t-a", "Redshift", "run"),
                                 entry("t-B", "redshift", "run"), entry("t-e", "postgres", "run")});
  const json replays = json::array({entry("t-d", "redshift", "replay"), entry("t-b", "redshift", "replay")});

  struct Case {
    const char* name;
    const char* type;
    const char* kind;
    std::vector<std::string> want;
    std::vector<std::string> typesAsked;
  };
  // Merged results sort "t-B" before "t-a" because uppercase letters come before lowercase in byte
  // order. The "Redshift" entry t-a is dropped when the kind "redshift" is asked for.
  const std::vector<Case> cases = {
      {"one type keeps the service's order", "replay", "", {"t-d", "t-b"}, {"replay"}},
      {"one type with a kind", "run", "redshift", {"t-c", "t-B"}, {"run"}},
      {"both types merged and ordered by task ID", "", "", {"t-B", "t-a", "t-b", "t-c", "t-d", "t-e"},
       {"run", "replay"}},
      {"kind matched exactly", "", "redshift", {"t-B", "t-b", "t-c", "t-d"}, {"run", "replay"}},
  };
  for (const auto& c : cases) {
    JsonRpcServer svc;
    listByType(svc, runs, replays);
    auto d = fakes::makeDal(svc.url());
    // An empty type asks for run, then replay, and merges the two lists. A named type asks once
    // and keeps the service's order.
    auto got = GetRunningSyncs(*d, c.type, "W1", c.kind, "g1");
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(taskIDs(*got), c.want) << c.name;
    std::vector<std::string> asked;
    // Every list request carries the warehouse, the group and the type.
    for (const auto& r : svc.requests("TaskRunner.List")) {
      asked.push_back(r.params["type"]);
      EXPECT_EQ(r.params, json({{"warehouse_id", "W1"}, {"group", "g1"}, {"type", asked.back()}})) << c.name;
    }
    EXPECT_EQ(asked, c.typesAsked) << c.name;
  }

  // Empty warehouse, group and type: the warehouse key alone is sent.
  JsonRpcServer svc;
  listByType(svc, runs, replays, /*replaysFail=*/true);
  auto d = fakes::makeDal(svc.url());
  // With every argument empty, only the warehouse_id key is sent.
  auto all = listTasks(*d, "", "", "", "");
  ASSERT_TRUE(all);
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.List").at(0)), R"({"warehouse_id":""})");
  // Either list failing fails the whole.
  auto failed = GetRunningSyncs(*d, "", "W1", "", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "list unavailable");
}

// A database service that knows warehouse W1 as a Redshift warehouse.
void knowRedshiftW1(JsonRpcServer& svc) {
  // The kind is found in two steps: from the warehouse setting to its databaseId, then from the
  // database to its slug.
  svc.onResult("DatabaseSetting.GetOne", {{"id", "W1"}, {"databaseId", "db-rs"}});
  svc.onResult("Database.GetOne", {{"id", "db-rs"}, {"slug", "redshift"}});
}

TEST(Runs, LatestRunLookups) {
  {
    // Something running: its run ID, nothing else asked.
    JsonRpcServer svc;
    // A running task's run ID is returned directly, with no kind or report lookup.
    svc.onResult("TaskRunner.Status", {{"run_id", 77}, {"running", true}});
    auto d = fakes::makeDal(svc.url());
    auto got = GetLatestRunID(*d, "W1", "P1", "replay");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->RunID, 77);
    EXPECT_TRUE(got->Running);
    EXPECT_EQ(methods(svc), std::vector<std::string>{"TaskRunner.Status"});
    EXPECT_EQ(svc.requests("TaskRunner.Status").at(0).params["type"], "replay");
  }
  {
    // Nothing running: the last finished run of any type.
    JsonRpcServer svc;
    svc.onResult("TaskRunner.Status", {{"run_id", 0}, {"running", false}});
    knowRedshiftW1(svc);
    // Nothing is running, so the last run is asked for by a kind_id made of the kind and the
    // warehouse joined by "::".
    svc.onResult("Connector.GetLastRun", {{"run_id", 66}, {"type", "run"}});
    auto d = fakes::makeDal(svc.url());
    auto got = GetLatestRunID(*d, "W1", "P1", "replay");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->RunID, 66);
    EXPECT_FALSE(got->Running);
    EXPECT_EQ(paramsText(svc.requests("Connector.GetLastRun").at(0)),
              R"({"kind_id":"redshift::W1","project_id":"P1"})");
  }
  {
    // Count 5 with a run going: four finished runs asked for, five IDs back.
    JsonRpcServer svc;
    // The running run 100 takes one of the five places, so only four finished runs are asked for.
    svc.onResult("TaskRunner.Status", {{"run_id", 100}, {"running", true}});
    svc.onResult("Connector.GetRunsPage", json::array({{{"run_id", 90}}, {{"run_id", 80}}, {{"run_id", 70}},
                                                       {{"run_id", 60}, {"extra", "x"}}}));
    auto d = fakes::makeDal(svc.url());
    auto got = GetLatestRunIDs(*d, "W1", "P1", 5);
    ASSERT_TRUE(got) << got.error().message;
    // The running ID comes first, then the page in the order given; the extra field is ignored.
    EXPECT_EQ(*got, (std::vector<int64_t>{100, 90, 80, 70, 60}));
    EXPECT_EQ(svc.requests("TaskRunner.Status").at(0).params["type"], "run");
    EXPECT_EQ(paramsText(svc.requests("Connector.GetRunsPage").at(0)),
              R"({"connector":"redshift","connector_id":"W1","project_id":"P1","num_items":4,"ascending":false,)"
              R"("exclusive_start_id":""})");
  }
}

TEST(Runs, LastRunErrorChains) {
  struct Case {
    const char* name;
    std::function<void(JsonRpcServer&)> script;
    bool successful;  // GetLastSuccessfulRun instead of GetLastCompletedRun
    Result<int64_t> want;
    std::vector<std::string> calls;
  };
  auto unknownWarehouse = [](JsonRpcServer& svc) { svc.onError("DatabaseSetting.GetOne", "no warehouse"); };
  // Builds a script that knows W1 as Redshift and answers GetLastSuccessRun with either a result
  // or the given error text.
  auto lastSuccess = [](json answer, bool isError) {
    return [=](JsonRpcServer& svc) {
      knowRedshiftW1(svc);
      if (isError) {
        svc.onError("Connector.GetLastSuccessRun", answer);
      } else {
        svc.onResult("Connector.GetLastSuccessRun", answer);
      }
    };
  };
  const std::vector<std::string> kindAndRun = {"DatabaseSetting.GetOne", "Database.GetOne",
                                               "Connector.GetLastSuccessRun"};
  // Only the exact error "Not found" from GetLastSuccessRun counts as no successful run and gives
  // 0; any other letter case or text is an error. A last-run record without run_id gives 0.
  const std::vector<Case> cases = {
      {"unknown warehouse stops before the report service", unknownWarehouse, false,
       fail("failed to get database settings from mongo: no warehouse"), {"DatabaseSetting.GetOne"}},
      {"unknown kind", [](JsonRpcServer& svc) {
         svc.onResult("DatabaseSetting.GetOne", {{"id", "W1"}, {"databaseId", "db-x"}});
         svc.onError("Database.GetOne", "no kind");
       }, true, fail("failed to get database metadata from mongo: no kind"),
       {"DatabaseSetting.GetOne", "Database.GetOne"}},
      {"last run error unchanged", [](JsonRpcServer& svc) {
         knowRedshiftW1(svc);
         svc.onError("Connector.GetLastRun", "Not found");
       }, false, fail("Not found"), {"DatabaseSetting.GetOne", "Database.GetOne", "Connector.GetLastRun"}},
      {"record without run ID", [](JsonRpcServer& svc) {
         knowRedshiftW1(svc);
         svc.onResult("Connector.GetLastRun", json::object());
       }, false, 0, {"DatabaseSetting.GetOne", "Database.GetOne", "Connector.GetLastRun"}},
      {"successful run found", lastSuccess({{"run_id", 55}}, false), true, 55, kindAndRun},
      {"no successful run is 0", lastSuccess("Not found", true), true, 0, kindAndRun},
      {"other letter case is an error", lastSuccess("not found", true), true, fail("not found"), kindAndRun},
      {"other refusal is an error", lastSuccess("Not found.", true), true, fail("Not found."), kindAndRun},
  };
  for (const auto& c : cases) {
    JsonRpcServer svc;
    c.script(svc);
    auto d = fakes::makeDal(svc.url());
    auto got = c.successful ? GetLastSuccessfulRun(*d, "W1", "P1") : GetLastCompletedRun(*d, "W1", "P1");
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error().message, c.want.error().message) << c.name;
    }
    // The exact call list shows that each chain stops at its first failure.
    EXPECT_EQ(methods(svc), c.calls) << c.name;
  }
}

}  // namespace
}  // namespace qx::dal
