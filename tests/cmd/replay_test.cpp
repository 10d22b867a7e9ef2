// `replay` against the fake services: the request it sends, the time range
// rules, the chunked replay through the ECS task and its wait, and every
// error chain.
#include "cmd/replay.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using fakes::AwsAnswer;
using nlohmann::json;

// Reparses the body with ordered_json so the keys keep the order they were sent in, then dumps the
// first element of "params". Comparing this text checks both the field values and their order.
std::string paramsText(const fakes::Request& r) {
  return nlohmann::ordered_json::parse(r.body)["params"].at(0).dump();
}

// Sends two projects with reversed bounds, then a full replay, and checks the request text and the
// printed hints.
TEST(ReplayCommand, RequestsAndHints) {
  fakes::JsonRpcServer svc;
  // Project "busy" is refused; any other project gets group 1562000002, which the printed sync
  // hint repeats after -r.
  svc.onHandler("TaskRunner.Replay", [](const fakes::Request& r) {
    if (r.params.value("project_id", "") == "busy") return Answer::error("Task already running");
    return Answer::result({{"group_id", 1562000002}});
  });
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};

  // Bounds passed on reversed, as given; notify under "notify" only.
  ASSERT_TRUE(Replay(r, {.WarehouseID = "W1",
                         .ProjectIDs = {"P1", "P2"},
                         .Collections = {"Order Completed"},
                         .From = "2019-02-01T00:00",
                         .To = "2019-01-01T13:05",
                         .Group = "g1",
                         .OnlyEvents = true,
                         .Debug = true,
                         .ForceReport = true,
                         .Notify = "rir"}));
  // Each project gets its own success line and sync hint, and both hints carry the same group id.
  EXPECT_EQ(s.out.str(),
            "replay requested successfully!\nquorvex sync -w W1 -p P1 -r 1562000002\n"
            "replay requested successfully!\nquorvex sync -w W1 -p P2 -r 1562000002\n");
  // One TaskRunner.Replay call per project, in the order given.
  ASSERT_EQ(svc.callCount("TaskRunner.Replay"), 2u);
  // "Order Completed" is sent as "order_completed", Debug becomes log_level "debug", and
  // OnlyEvents sets exclude_objects_data while exclude_events_data stays false. The bounds go out
  // exactly as given even though from is later than to. The capitalised "Notify" key stays empty,
  // so callers reading only that key would miss the value.
  EXPECT_EQ(paramsText(svc.requests("TaskRunner.Replay")[1]),
            R"({"project_id":"P2","warehouse_id":"W1","database_kind":"","events_scanner_task_def":"",)"
            R"("objects_scanner_task_def":"","event_downloader_task_def":"","downloader_task_def":"",)"
            R"("processor_task_def":"","loader_task_def":"","processor_s3_bucket":"","schema_name_override":"",)"
            R"("dry_run":"","log_level":"debug","collection_filter":["order_completed"],"run_group":"g1",)"
            R"("exclude_events_data":false,"exclude_objects_data":true,"version_channel":"","Notify":"",)"
            R"("replay_from":"2019-02-01T00:00","replay_to":"2019-01-01T13:05","force_report":true,"notify":"rir"})");

  // A full replay runs from the fixed start to now, in now's own zone.
  fakes::Streams full;
  // Shares the first runner's DAL so this request reaches the same fake service, but writes to a
  // fresh set of streams.
  Runner rf{r.dal, &full.io};
  // The -05:00 offset matters here: the expected upper bound 10:20 is now's local clock with the
  // seconds dropped. Converting to UTC first would give 15:20 instead.
  const Time now = *parseRFC3339("2024-05-01T10:20:30-05:00");
  ASSERT_TRUE(Replay(rf, {.WarehouseID = "W1", .ProjectIDs = {"P1"}, .Full = true}, now));
  // back() picks this call's request, after the two from the first replay.
  const json sent = svc.requests("TaskRunner.Replay").back().params;
  EXPECT_EQ(sent["replay_from"], "2015-01-01T00:00");
  EXPECT_EQ(sent["replay_to"], "2024-05-01T10:20");
  // With no collections the filter is sent as null, not as an empty array.
  EXPECT_EQ(sent["collection_filter"], nullptr);
  EXPECT_EQ(sent["notify"], "");
}

// Each case must fail with its exact wrapped message, make the stated number of Replay calls and
// print nothing.
TEST(ReplayCommand, ErrorChains) {
  // Takes the parser's own message for empty input, so the missing-bounds case does not hard-code
  // that text.
  const std::string unreadable = parseMinuteForm("").error().message;
  struct Case {
    const char* name;
    ReplayParams params;
    std::string wantError;
    size_t wantReplays;
  };
  // The "busy" case shows a refusal stops the loop: P2 is never requested, so exactly one call is
  // made. The workspace case wraps the fake's "boom" twice.
  const std::vector<Case> cases = {
      {"full with from", {.WarehouseID = "W1", .ProjectIDs = {"P1"}, .From = "2019-01-01T00:00", .Full = true},
       "unable to determine replay time range: do not specify from and to in addition to full", 0},
      {"full with to", {.WarehouseID = "W1", .ProjectIDs = {"P1"}, .To = "2019-01-01T00:00", .Full = true},
       "unable to determine replay time range: do not specify from and to in addition to full", 0},
      {"no bounds", {.WarehouseID = "W1", .ProjectIDs = {"P1"}},
       "unable to determine replay time range: " + unreadable, 0},
      {"already running is a refusal like any other",
       {.WarehouseID = "W1", .ProjectIDs = {"busy", "P2"}, .From = "2019-01-01T00:00", .To = "2019-01-02T00:00"},
       "unable to start replay: Task already running", 1},
      {"unknown workspace",
       {.WorkspaceSlug = "nope", .From = "2019-01-01T00:00", .To = "2019-01-02T00:00"},
       "unable to get warehouse: unable to find workspace: boom", 0},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    // Every Replay call fails with the same message whatever the project.
    svc.onError("TaskRunner.Replay", "Task already running");
    svc.onError("Workspace.GetOne", "boom");
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url()), &s.io};
    auto got = Replay(r, c.params);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.wantError) << c.name;
    EXPECT_EQ(svc.callCount("TaskRunner.Replay"), c.wantReplays) << c.name;
    // No success line is printed, not even for a project handled before the failure.
    EXPECT_EQ(s.out.str(), "") << c.name;
  }
}

// The part after "task/" ("warehouses/t1") is what the log and stop-task hints below are built
// from.
constexpr const char* kArn1 = "arn:aws:ecs:us-east-1:123456789012:task/warehouses/t1";
constexpr const char* kArn2 = "arn:aws:ecs:us-east-1:123456789012:task/warehouses/t2";

// Pulls the first container override's command array out of a RunTask request body.
std::vector<std::string> commandOf(const fakes::AwsRequest& r) {
  return json::parse(r.body)["overrides"]["containerOverrides"][0]["command"].get<std::vector<std::string>>();
}

// With Chunks set, Replay starts one ECS task per project through RunTask and waits for it,
// instead of calling TaskRunner.Replay.
TEST(ReplayCommand, ChunkedReplayStartsTheTaskAndWaits) {
  fakes::AwsServer aws;
  // The answers are handed out one per call, in order, so P1 gets t1 and P2 gets t2.
  aws.on("RunTask", {AwsAnswer::json(fmt::format(R"({{"tasks":[{{"taskArn":"{}"}}]}})", kArn1)),
                     AwsAnswer::json(fmt::format(R"({{"tasks":[{{"taskArn":"{}"}}]}})", kArn2))});
  fakes::JsonRpcServer svc;
  // The first task is unknown to the state service at first, then pending,
  // then running; the second runs at once. Each answer notes how many tasks
  // had been started when it was asked for.
  auto polls = std::make_shared<std::atomic<int>>(0);
  // Both counters live in shared_ptrs so the copied lambda and the test see the same state.
  auto startedAtPoll = std::make_shared<std::vector<size_t>>();
  svc.onHandler("Tasks.Get", [&aws, polls, startedAtPoll](const fakes::Request& r) {
    // Records how many RunTask calls had happened when this poll arrived.
    startedAtPoll->push_back(aws.requests().size());
    const int n = (*polls)++;
    // The very first poll fails with "not found", yet the test expects success, so the wait keeps
    // polling through that error.
    if (n == 0) return Answer::error("not found");
    const char* status = n == 1 ? "PENDING" : "RUNNING";
    return Answer::result({{"task", {{"taskArn", r.params["taskArn"]}, {"lastStatus", status}}}});
  });
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};

  auto got = Replay(r,
                    {.WarehouseID = "W1",
                     .ProjectIDs = {"P1", "P2"},
                     .Collections = {"pages", "Order Completed"},
                     .From = "2019-01-01T00:00",
                     .To = "2019-03-01T12:30",
                     .Group = "g1",
                     .OnlyEvents = true,
                     .OnlyObjects = true,
                     .VersionChannel = "qa",
                     .SchemaName = "custom",
                     .Debug = true,
                     .ForceReport = true,
                     .Notify = "rir",
                     .Chunks = "days",
                     .Reverse = true},
                    Time::now(), Duration(0));
  ASSERT_TRUE(got) << got.error().message;

  // After t1 starts there are three polls (not found, PENDING, RUNNING), then one poll after t2
  // starts. This shows the second task is started only once the first is running.
  EXPECT_EQ(*startedAtPoll, (std::vector<size_t>{1, 1, 1, 2}));
  EXPECT_EQ(svc.callCount("TaskRunner.Replay"), 0u);
  const auto sent = aws.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < sent.size(); ++i) {
    const json body = json::parse(sent[i].body);
    EXPECT_EQ(sent[i].operation, "RunTask");
    EXPECT_EQ(body["cluster"], "warehouses");
    EXPECT_EQ(body["taskDefinition"], "warehouses-tasks");
    EXPECT_EQ(body["overrides"]["containerOverrides"][0]["name"], "warehouses-tasks");
    // No environment override is sent.
    EXPECT_FALSE(body["overrides"]["containerOverrides"][0].contains("environment"));
    // Collections are snake-cased and sorted. Only --only-events appears even though OnlyObjects
    // is also set. VersionChannel, SchemaName and Debug leave no trace, and ForceReport becomes
    // --force-reports.
    EXPECT_EQ(commandOf(sent[i]),
              (std::vector<std::string>{"replay", "--warehouse-id", "W1", "--project-id", i == 0 ? "P1" : "P2",
                                        "--from", "2019-01-01T00:00", "--to", "2019-03-01T12:30", "--chunks", "days",
                                        "--collection", "order_completed", "--collection", "pages", "--only-events",
                                        "--group", "g1", "--notify", "rir", "--force-reports", "--reverse"}));
  }
  // One dot per poll: three for t1 and one for t2. Each task's short id follows "warehouses/" in
  // its hints.
  EXPECT_EQ(s.out.str(),
            std::string("Waiting for task: ") + kArn1 +
                "\n... running!\n\nCheck logs using:\npellork fetch -t warehouses/t1 -avf\n\n"
                "Stop task using:\nquorvex stop-task --cluster warehouses --task t1\n\n"
                "Waiting for task: " + kArn2 +
                "\n. running!\n\nCheck logs using:\npellork fetch -t warehouses/t2 -avf\n\n"
                "Stop task using:\nquorvex stop-task --cluster warehouses --task t2\n\n");
}

TEST(ReplayCommand, ChunkedCommandLineOptions) {
  // from is kept in UTC, while to keeps its +01:00 offset. The command prints each bound in its
  // own zone, so to reads 03:04.
  const Time from = Time::fromUnix(1546300800);                      // 2019-01-01T00:00Z
  const Time to = *parseRFC3339("2019-01-02T03:04:00+01:00");        // kept in its own zone
  // The project comes from replayTaskCommand's second argument, not from the params.
  const std::vector<std::string> base = {"replay", "--warehouse-id", "W1", "--project-id", "P1", "--from",
                                         "2019-01-01T00:00", "--to", "2019-01-02T03:04", "--chunks", "weeks"};
  auto with = [&](std::vector<std::string> extra) {
    auto out = base;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  struct Case {
    ReplayParams p;
    std::vector<std::string> want;
  };
  // OnlyObjects adds --only-objects, while Debug and Full add nothing to the command.
  const std::vector<Case> cases = {
      {{.WarehouseID = "W1", .Chunks = "weeks"}, base},
      {{.WarehouseID = "W1", .OnlyObjects = true, .Chunks = "weeks"}, with({"--only-objects"})},
      {{.WarehouseID = "W1", .Debug = true, .Full = true, .Chunks = "weeks"}, base},
  };
  for (const auto& c : cases) EXPECT_EQ(replayTaskCommand(c.p, "P1", from, to), c.want);
}

// Any failure in starting or waiting on the first project's task ends the command with "failed to
// start replay task: " plus the cause.
TEST(ReplayCommand, ChunkedFailures) {
  struct Case {
    const char* name;
    AwsAnswer runTask;
    std::optional<Answer> get;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"task not started", AwsAnswer::jsonError(400, "ClusterNotFoundException", "Cluster not found."), std::nullopt,
       "failed to start replay task: ClusterNotFoundException: Cluster not found.\n\tstatus code: 400, request id: "
       "req-1"},
      {"no task in the answer", AwsAnswer::json(R"({"tasks":[]})"), std::nullopt,
       "failed to start replay task: unable to start task"},
      {"wait fails", AwsAnswer::json(fmt::format(R"({{"tasks":[{{"taskArn":"{}"}}]}})", kArn1)),
       Answer::error("state service down"), "failed to start replay task: state service down"},
  };
  for (const auto& c : cases) {
    fakes::AwsServer aws;
    aws.on("RunTask", c.runTask);
    fakes::JsonRpcServer svc;
    // Tasks.Get is answered only in the wait case; in the other two cases no task exists to wait
    // for.
    if (c.get) svc.onHandler("Tasks.Get", [a = *c.get](const fakes::Request&) { return a; });
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};
    auto got = Replay(r,
                      {.WarehouseID = "W1", .ProjectIDs = {"P1", "P2"}, .From = "2019-01-01T00:00",
                       .To = "2019-01-02T00:00", .Chunks = "days"},
                      Time::now(), Duration(0));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.wantError) << c.name;
    // One RunTask call in every case: the failure on P1 stops before P2.
    EXPECT_EQ(aws.requests().size(), 1u) << c.name;  // the next project is not tried
  }
}

TEST(ReplayCommand, FlagsAreBound) {
  fakes::JsonRpcServer svc;
  svc.onResult("TaskRunner.Replay", {{"group_id", 5}});
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};
  cmdline::Command root("quorvex", "");
  root.add(newReplayCommand(r));
  auto got = cmdline::execute(root,
                          {"replay", "-w", "W1", "-p", "P1", "-c", "userId", "-f", "2019-01-01T00:00", "-t",
                           "2019-01-02T00:00", "-g", "g", "-e", "-v", "qa", "-s", "sch", "-d", "--force-report", "-n",
                           "rir"},
                          s.io);
  ASSERT_TRUE(got) << got.error().message;
  const json p = svc.requests("TaskRunner.Replay").at(0).params;
  EXPECT_EQ(p["warehouse_id"], "W1");
  EXPECT_EQ(p["project_id"], "P1");
  // -c userId arrives snake-cased as user_id, and -e sets exclude_objects_data.
  EXPECT_EQ(p["collection_filter"], json({"user_id"}));
  EXPECT_EQ(p["replay_from"], "2019-01-01T00:00");
  EXPECT_EQ(p["replay_to"], "2019-01-02T00:00");
  EXPECT_EQ(p["run_group"], "g");
  EXPECT_EQ(p["exclude_objects_data"], true);
  EXPECT_EQ(p["version_channel"], "qa");
  EXPECT_EQ(p["schema_name_override"], "sch");
  EXPECT_EQ(p["log_level"], "debug");
  EXPECT_EQ(p["force_report"], true);
  EXPECT_EQ(p["notify"], "rir");
  EXPECT_EQ(s.out.str(), "replay requested successfully!\nquorvex sync -w W1 -p P1 -r 5\n");
}

}  // namespace
}  // namespace qx::cmd
