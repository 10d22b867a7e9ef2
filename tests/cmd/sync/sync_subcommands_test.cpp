// The sync group's subcommands (tasks, logs, wait, stop) and the binding of
// the group's flags.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "cmd/sync/sync.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx::cmd::sync {
namespace {

using nlohmann::json;
using Rows = std::vector<std::pair<std::string, std::string>>;

constexpr int64_t kLastRunID = 1714557600;  // 2024-05-01T10:00:00Z

std::string arn(std::string_view id) { return "arn:aws:ecs:us-east-1:123:task/warehouses/" + std::string(id); }

json configFile(std::string phase, std::string taskArn, std::string tag = "", std::string url = "") {
  return {{"phase", phase}, {"url", url}, {"started_by_tag", tag}, {"arn", taskArn}, {"last_task_status", "RUNNING"}};
}

// A braced list of one document, {x}, is a one-element array with GCC but a
// copy of x with clang: a lone object stands for a list of one.
json listOf(const json& v) { return v.is_object() ? json::array({v}) : v; }

json state(json files, json changes = json::array(), std::string taskID = "t-1") {
  json meta = {{"WarehouseID", "w1"}, {"ProjectID", "p1"}, {"RunID", kLastRunID},
               {"TaskID", taskID},    {"Type", "run"},     {"StartedAt", "2024-05-01T10:00:00Z"}};
  return {{"RequestMetadata", meta}, {"ConfigFiles", listOf(files)}, {"StateChanges", listOf(changes)}};
}

json change(std::string phase, std::string end, std::string err = "") {
  return {{"CompletedPhase", phase}, {"EndTime", end}, {"Err", err}};
}

// The rows of every key-and-value table in the output, in order, cells
// trimmed; the drawing itself belongs to the table writer.
Rows tableRows(const std::string& out) {
  Rows rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("| ")) continue;
    const std::string inner = line.substr(2, line.size() - 4);
    const size_t sep = inner.find(" | ");
    auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
    rows.emplace_back(trim(inner.substr(0, sep)), trim(inner.substr(sep + 3)));
  }
  return rows;
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

class SyncCommandTest : public ::testing::Test {
 protected:
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  Runner runner{fakes::makeDal(svc.url()), &s.io};
  Params params{"", "w1", "p1", kLastRunID, "run"};
  const Time now = *parseRFC3339("2024-05-01T12:00:00Z");
};

// ---- tasks ----

class SyncTasksTest : public SyncCommandTest {
 protected:
  std::map<std::string, json> tasks = {
      {arn("a"),
       {{"taskArn", arn("a")},
        {"lastStatus", "STOPPED"},
        {"createdAt", "2024-05-01T10:00:00Z"},
        {"startedAt", "2024-05-01T10:00:30Z"},
        {"stoppedAt", "2024-05-01T10:05:00Z"},
        {"containers", {{{"exitCode", 0}}}},
        {"taskDefinitionArn", "arn:aws:ecs:us-east-1:123:task-definition/scanner:3"},
        {"containerInstanceArn", "arn:aws:ecs:us-east-1:123:container-instance/ci-1"}}},
      {arn("b"),
       {{"taskArn", arn("b")},
        {"lastStatus", "STOPPED"},
        {"createdAt", "2024-05-01T11:00:00Z"},
        {"startedAt", "2024-05-01T11:00:05Z"},
        {"stoppedAt", "2024-05-01T11:30:00Z"},
        {"containers", {{{"exitCode", 1}, {"reason", "Essential container in task exited"}}}}}},
      {arn("c"),
       {{"taskArn", arn("c")},
        {"lastStatus", "RUNNING"},
        {"createdAt", "2024-05-01T11:58:00Z"},
        {"startedAt", "2024-05-01T11:58:30.25Z"},
        {"containers", {json::object()}}}},
      {arn("d"), {{"taskArn", arn("d")}, {"lastStatus", "PENDING"}, {"createdAt", "2024-05-01T11:59:00Z"}}},
      {arn("e"),
       {{"taskArn", arn("e")},
        {"lastStatus", "STOPPED"},
        {"createdAt", "2024-05-01T10:00:00Z"},
        {"startedAt", "2024-05-01T10:01:00Z"},
        {"stoppedAt", "2024-05-01T10:02:00Z"}}},
  };

  void SetUp() override {
    svc.onResult("TaskRunner.GetInternalState",
                 state({configFile("scanner", "", "tag-m", "s3://in/m.json"),
                        configFile("scanner", arn("a"), "tag-a", "s3://in/a.json"),
                        configFile("loader", arn("b"), "tag-b", "s3://in/b.json"),
                        configFile("loader", arn("c"), "tag-c", "s3://in/c.json"),
                        configFile("loader", arn("d"), "tag-d", "s3://in/d.json"),
                        configFile("processor", arn("e"), "tag-e", "s3://in/e.json")}));
    svc.onHandler("Tasks.Get", [this](const fakes::Request& req) {
      auto it = tasks.find(req.params.at("taskArn").get<std::string>());
      if (it == tasks.end()) return fakes::Answer::error("task gone");
      return fakes::Answer::result({{"task", it->second}});
    });
  }
};

TEST_F(SyncTasksTest, PrintsEveryTaskWithItsLifecycle) {
  ASSERT_TRUE(Tasks(runner, params, {}, now));
  const Rows want = {
      {"Task ARN", "unknown"},
      {"Last Task Status", "unknown"},
      {"Started By", "tag-m"},
      {"Input File", "s3://in/m.json"},
      {"Phase", "scanner"},

      {"Last Status", "STOPPED"},
      {"Created", "2 hours ago (PENDING for 30s)"},
      {"Started", "1 hour ago (RUNNING for 4m30s)"},
      {"Stopped", "1 hour ago (Exit Code: 0)"},
      {"Task Definition", "scanner:3"},
      {"Task ARN", arn("a")},
      {"Container Instance ARN", "arn:aws:ecs:us-east-1:123:container-instance/ci-1"},
      {"Started By", "tag-a"},
      {"Input File", "s3://in/a.json"},
      {"Phase", "scanner"},

      {"Last Status", "STOPPED"},
      {"Created", "1 hour ago (PENDING for 5s)"},
      {"Started", "59 minutes ago (RUNNING for 29m55s)"},
      {"Stopped", "30 minutes ago (Reason: Essential container in task exited) (Exit Code: 1)"},
      {"Task ARN", arn("b")},
      {"Started By", "tag-b"},
      {"Input File", "s3://in/b.json"},
      {"Phase", "loader"},

      {"Last Status", "RUNNING"},
      {"Created", "2 minutes ago (PENDING for 30.25s)"},
      {"Started", "1 minute ago (still RUNNING after 1m29.75s)"},
      {"Task ARN", arn("c")},
      {"Started By", "tag-c"},
      {"Input File", "s3://in/c.json"},
      {"Phase", "loader"},

      {"Last Status", "PENDING"},
      {"Created", "1 minute ago (still PENDING after 1m0s)"},
      {"Task ARN", arn("d")},
      {"Started By", "tag-d"},
      {"Input File", "s3://in/d.json"},
      {"Phase", "loader"},

      {"Last Status", "STOPPED"},
      {"Created", "2 hours ago (PENDING for 1m0s)"},
      {"Started", "1 hour ago (RUNNING for 1m0s)"},
      {"Stopped", "1 hour ago (Exit Code: unknown)"},
      {"Task ARN", arn("e")},
      {"Started By", "tag-e"},
      {"Input File", "s3://in/e.json"},
      {"Phase", "processor"},
  };
  EXPECT_EQ(tableRows(s.out.str()), want);
  // One table per task: six tables, each closed by its border.
  const auto all = lines(s.out.str());
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& l) { return l.starts_with("+"); }), 12);
  EXPECT_EQ(svc.requests("Tasks.Get").at(0).params, (json{{"taskArn", arn("a")}}));
}

TEST_F(SyncTasksTest, FiltersByPhaseAndFailure) {
  struct Case {
    syncTasksParams filter;
    std::vector<std::string> shown;  // the "Task ARN" rows
    size_t lookups;
  };
  const std::vector<Case> cases = {
      {{"", false}, {"unknown", arn("a"), arn("b"), arn("c"), arn("d"), arn("e")}, 5},
      // A task not started is shown even with --failed; one without an exit
      // code yet, or one that exited 0, is not.
      {{"", true}, {"unknown", arn("b")}, 5},
      {{"loader", false}, {arn("b"), arn("c"), arn("d")}, 3},
      {{"loader", true}, {arn("b")}, 3},
      {{"scanner", true}, {"unknown"}, 1},
      {{"Loader", false}, {}, 0},  // phases compare exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.Phase + (c.filter.Failed ? " failed" : ""));
    fakes::Streams out;
    Runner r{runner.dal, &out.io};
    const size_t before = svc.callCount("Tasks.Get");
    ASSERT_TRUE(Tasks(r, params, c.filter, now));
    std::vector<std::string> shown;
    for (const auto& [key, value] : tableRows(out.out.str()))
      if (key == "Task ARN") shown.push_back(value);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(svc.callCount("Tasks.Get") - before, c.lookups);
  }
}

TEST_F(SyncTasksTest, StopsAtATaskThatCannotBeRead) {
  tasks.erase(arn("c"));
  auto res = Tasks(runner, params, {}, now);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "unable to get ecs task info: task gone");
  std::vector<std::string> shown;
  for (const auto& [key, value] : tableRows(s.out.str()))
    if (key == "Task ARN") shown.push_back(value);
  EXPECT_EQ(shown, (std::vector<std::string>{"unknown", arn("a"), arn("b")}));  // printed before stay
}

TEST_F(SyncCommandTest, TasksOfARunWithoutFiles) {
  struct Case {
    json files;
    bool colour;
    std::string output;
  };
  const std::vector<Case> cases = {
      {json::array(), false, "no tasks found for this sync\n"},
      {json(), false, "no tasks found for this sync\n"},
      // The line break is inside the colour.
      {json::array(), true, "\x1b[33mno tasks found for this sync\n\x1b[0m"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer service;
    service.onResult("TaskRunner.GetInternalState", state(c.files));
    fakes::Streams out("", c.colour);
    Runner r{fakes::makeDal(service.url()), &out.io};
    ASSERT_TRUE(Tasks(r, params, {}, now));
    EXPECT_EQ(out.out.str(), c.output);
  }
}

TEST(SyncTaskDefinitionTest, FamilyAndRevisionOfTheArn) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"arn:aws:ecs:us-east-1:123:task-definition/loader:3", "loader:3"},
      {"arn:aws:ecs:us-east-1:123:task-definition/loader:3/extra", "loader:3"},
      {"arn:aws:ecs:us-east-1:123:task-definition", ""},
      {"arn:aws:ecs:us-east-1:task-definition/loader:3", ""},  // five sections
      {"task-definition/loader:3", ""},
      {std::nullopt, ""},
  };
  for (const auto& [definition, want] : cases) {
    ecsstate::Task task;
    task.TaskDefinitionArn = definition;
    EXPECT_EQ(getTaskDefinition(task), want) << definition.value_or("(none)");
  }
}

// ---- logs ----

TEST_F(SyncCommandTest, LogsPointToEveryTaskOfThePhase) {
  svc.onResult("TaskRunner.GetInternalState",
               state({configFile("loader", arn("l1")), configFile("scanner", arn("s1")),
                      configFile("loader", "arn:aws:ecs:us-east-1:123:task/l2"), configFile("loader", arn("l3"))}));
  ASSERT_TRUE(Logs(runner, params, LogsParams{}));

  // Three workers print at once: their lines may interleave between hints
  // but none is torn.
  auto got = lines(s.out.str());
  std::vector<std::string> want;
  for (std::string target : {"warehouses/l1", "/l2", "warehouses/l3"}) {
    want.push_back("quorvex has not been updated to use pellork.");
    want.push_back("Check logs via:");
    want.push_back("pellork fetch -t " + target + " -avf");
  }
  std::ranges::sort(got);
  std::ranges::sort(want);
  EXPECT_EQ(got, want);
}

// A phase with tens of thousands of tasks used to start as many threads at
// once, and the process aborted when the system refused one. The workers are
// a fixed pool now; every task's hint is still printed once and whole.
TEST_F(SyncCommandTest, LogsOfAHugePhase) {
  constexpr int kTasks = 20'000;
  json files = json::array();
  for (int i = 0; i < kTasks; ++i) files.push_back(configFile("loader", arn("t" + std::to_string(i))));
  svc.onResult("TaskRunner.GetInternalState", state(files));
  ASSERT_TRUE(Logs(runner, params, LogsParams{}));

  const std::string out = s.out.str();
  const std::string head = "quorvex has not been updated to use pellork.\nCheck logs via:\npellork fetch -t warehouses/";
  std::set<std::string> seen;
  for (size_t at = 0; at < out.size();) {
    ASSERT_EQ(out.compare(at, head.size(), head), 0) << out.substr(at, 200);
    const size_t end = out.find('\n', at + head.size());
    ASSERT_NE(end, std::string::npos);
    const std::string target = out.substr(at + head.size(), end - at - head.size());
    ASSERT_TRUE(target.ends_with(" -avf")) << target;
    EXPECT_TRUE(seen.insert(target).second) << target;
    at = end + 1;
  }
  EXPECT_EQ(seen.size(), size_t{kTasks});
}

TEST_F(SyncCommandTest, LogsReportABadArnAndGoOn) {
  svc.onResult("TaskRunner.GetInternalState",
               state({configFile("scanner", arn("s1")), configFile("scanner", ""),
                      configFile("scanner", "arn:aws:ecs:us-east-1:123:service/web")}));
  ASSERT_TRUE(Logs(runner, params, LogsParams{"scanner"}));
  auto got = lines(s.out.str());
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"Check logs via:", "arn: invalid prefix",
                                           "pellork fetch -t warehouses/s1 -avf",
                                           "quorvex has not been updated to use pellork.",
                                           "unexpected resource kind: service/web"}));
}

// ---- wait ----

TEST_F(SyncCommandTest, WaitAnnouncesPhasesUntilDone) {
  const std::string header = "Waiting for task to complete: warehouse = w1, project = p1, run = 1714557600\n";
  const json none = json::array();
  const json scanned = json::array({change("scanner", "2024-05-01T10:04:05.5Z")});
  json failedBetweenPolls = scanned;
  failedBetweenPolls.push_back(change("downloader", "2024-05-01T10:05:00Z"));
  failedBetweenPolls.push_back(change("processor", "2024-05-01T10:06:00.4Z", "disk 100% full"));
  json done = failedBetweenPolls;
  done.push_back(change("loader", "2024-05-01T10:07:00Z"));
  done.push_back(change("done", "2024-05-01T10:07:01Z"));

  struct Case {
    const char* name;
    std::vector<json> polls;  // the state changes of each poll's answer
    std::string output;
  };
  const std::vector<Case> cases = {
      {"already finished", {done}, header + "Sync complete!\n"},
      {"phases complete between polls",
       {none, none, scanned, scanned, failedBetweenPolls, done},
       header + "..\nscanner phase completed successfully in 4m6s\nWaiting for next phase to complete:\n"
                ".\nprocessor phase failed (disk 100% full) and took 1m0s\nWaiting for next phase to complete:\n"
                "Sync complete!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer service;
    for (const auto& changes : c.polls) service.onResult("TaskRunner.GetInternalState", state(json::array(), changes));
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};
    ASSERT_TRUE(Wait(r, params, Duration::zero()));
    EXPECT_EQ(out.out.str(), c.output);
    EXPECT_EQ(service.callCount("TaskRunner.GetInternalState"), c.polls.size());
  }
}

// Each announcement is coloured as a whole, its line breaks included.
TEST_F(SyncCommandTest, WaitColoursItsAnnouncements) {
  const json scanned = change("scanner", "2024-05-01T10:01:00Z", "x");
  const json loaded = change("loader", "2024-05-01T10:02:00Z");
  svc.onResult("TaskRunner.GetInternalState", state(json::array(), scanned));
  svc.onResult("TaskRunner.GetInternalState", state(json::array(), json::array({scanned, loaded})));
  svc.onResult("TaskRunner.GetInternalState",
               state(json::array(), json::array({scanned, loaded, change("done", "2024-05-01T10:03:00Z")})));
  fakes::Streams out("", true);
  Runner r{runner.dal, &out.io};
  ASSERT_TRUE(Wait(r, params, Duration::zero()));
  EXPECT_EQ(out.out.str(),
            "Waiting for task to complete: warehouse = \x1b[36mw1\x1b[0m, project = \x1b[36mp1\x1b[0m, run = "
            "\x1b[36m1714557600\x1b[0m\n"
            "\x1b[31m\nscanner phase failed (x) and took 1m0s\n\x1b[0mWaiting for next phase to complete:\n"
            "\x1b[32m\nloader phase completed successfully in 1m0s\n\x1b[0mWaiting for next phase to complete:\n"
            "\x1b[32mSync complete!\n\x1b[0m");
}

// ---- stop ----

TEST_F(SyncCommandTest, StopAsksTheTaskRunnerToStopTheRun) {
  struct Case {
    std::string taskID;
    json request;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"t-1", {{"task_id", "t-1"}}, "stopping run 1714557600 (task t-1)\n"},
      // Without a task ID the request goes without the key.
      {"", json::object(), "stopping run 1714557600 (task )\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taskID);
    fakes::JsonRpcServer service;
    service.onResult("TaskRunner.GetInternalState", state(json::array(), json::array(), c.taskID));
    service.onResult("TaskRunner.Stop", json::object());
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};
    ASSERT_TRUE(Stop(r, params));
    EXPECT_EQ(out.out.str(), c.output);
    ASSERT_EQ(service.callCount("TaskRunner.Stop"), 1u);
    EXPECT_EQ(service.requests("TaskRunner.Stop")[0].params, c.request);
  }
}

// ---- failures shared by the subcommands ----

TEST_F(SyncCommandTest, FailuresComeBackWithTheirContext) {
  using Run = std::function<Result<void>(Runner&, const Params&)>;
  struct Command {
    const char* name;
    Run run;
    std::string stateContext;
  };
  const std::vector<Command> commands = {
      {"tasks", [&](Runner& r, const Params& p) { return Tasks(r, p, {}, now); }, "unable to get run state"},
      {"logs", [](Runner& r, const Params& p) { return Logs(r, p, {}); }, "unable to get run state"},
      {"wait", [](Runner& r, const Params& p) { return Wait(r, p, Duration::zero()); }, "unable to get sync state"},
      {"stop", [](Runner& r, const Params& p) { return Stop(r, p); }, "unable to get run state"},
  };
  struct Failure {
    const char* name;
    Params params;
    std::function<void(fakes::JsonRpcServer&)> setup;
    std::function<std::string(const Command&)> error;
  };
  const std::vector<Failure> failures = {
      {"no run to choose", {"", "w1", "p1", 0, "run"},
       [](auto& f) { f.onError("TaskRunner.Status", "runner down"); },
       [](const Command&) { return std::string("unable to choose sync: unable to get latest run id: runner down"); }},
      {"run state unreadable", params, [](auto& f) { f.onError("TaskRunner.GetInternalState", "state down"); },
       [](const Command& c) { return c.stateContext + ": state down"; }},
  };
  for (const auto& command : commands) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(command.name) + ": " + failure.name);
      fakes::JsonRpcServer service;
      failure.setup(service);
      fakes::Streams out;
      Runner r{fakes::makeDal(service.url()), &out.io};
      auto res = command.run(r, failure.params);
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().message, failure.error(command));
      EXPECT_EQ(service.callCount("TaskRunner.Stop"), 0u);
    }
  }

  // And the failures of their own.
  svc.onResult("TaskRunner.GetInternalState", state({configFile("loader", arn("l1"))}));
  svc.onError("TaskRunner.Stop", "Not allowed");
  auto logs = Logs(runner, params, {"scanner"});
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error().message, "no tasks for the scanner phase found");
  auto stop = Stop(runner, params);
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().message, "unable to stop task: Not allowed");
  EXPECT_EQ(s.out.str(), "");
}

// ---- the command tree ----

TEST_F(SyncCommandTest, GroupFlagsReachEverySubcommand) {
  struct Case {
    std::vector<std::string> args;
    json stateRequest;
    std::string statusType;  // empty: no latest-run lookup
    std::string outputStart;
  };
  const std::vector<Case> cases = {
      {{"-w", "w1", "-p", "p1", "-t", "replay", "logs", "-P", "scanner"},
       {{"warehouse_id", "w1"}, {"project_id", "p1"}, {"run_id", "77"}},
       "replay",
       "quorvex has not been updated to use pellork.\n"},
      {{"stop", "-r", "42", "--warehouse-id=w2", "--project-id", "p2"},
       {{"warehouse_id", "w2"}, {"project_id", "p2"}, {"run_id", "42"}},
       "",
       "stopping run 42 (task t-1)\n"},
      {{"-W", "", "-r", "42", "-w", "w1", "-p", "p1"},
       {{"warehouse_id", "w1"}, {"project_id", "p1"}, {"run_id", "42"}},
       "",
       "Request:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.at(0) + " " + c.args.at(1));
    fakes::JsonRpcServer service;
    service.allowUnused();  // the cases that stop early leave later answers unused
    service.onResult("TaskRunner.Status", {{"running", true}, {"run_id", 77}});
    service.onResult("TaskRunner.GetInternalState", state({configFile("scanner", arn("s1"))}));
    service.onResult("TaskRunner.Stop", json::object());
    service.onResult("DatabaseSetting.GetOne", {{"id", "w1"}, {"databaseId", "d1"}});
    service.onResult("Database.GetOne", {{"id", "d1"}, {"slug", "redshift"}});
    service.onResult("Connector.GetLastSuccessRun", {{"run_id", 0}});
    fakes::Streams out;
    Runner r{fakes::makeDal(service.url()), &out.io};
    auto group = newSyncCommand(r);

    auto res = cmdline::execute(*group, c.args, out.io);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_TRUE(out.out.str().starts_with(c.outputStart)) << out.out.str();
    EXPECT_EQ(service.requests("TaskRunner.GetInternalState").at(0).params, c.stateRequest);
    if (c.statusType.empty()) {
      EXPECT_EQ(service.callCount("TaskRunner.Status"), 0u);
    } else {
      EXPECT_EQ(service.requests("TaskRunner.Status").at(0).params.at("type"), c.statusType);
    }
  }
}

}  // namespace
}  // namespace qx::cmd::sync
