// ECS task operations: ARN parsing, run requests and their overrides, the
// start-up wait with its hints, stopping, descriptions and exit codes.
#include "dal/ecs.h"

#include <atomic>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx::dal {
namespace {

using fakes::AwsAnswer;
using fakes::AwsServer;
using fakes::JsonRpcServer;
using nlohmann::json;

TEST(ECSTasks, ParseTaskID) {
  struct Case {
    const char* arn;
    const char* cluster;  // nullptr: an error is expected
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"arn:aws:ecs:us-east-1:123:task/warehouses/abc", "warehouses", "abc", nullptr},
      {"arn:aws:ecs:us-east-1:123:task/abc", "", "abc", nullptr},
      {"arn:aws:ecs:us-east-1:123:task/", "", "", nullptr},
      {"arn:::::task/c:x/id", "c:x", "id", nullptr},  // sections are not checked; the resource keeps colons
      {"aws:ecs:us-east-1:123:task/abc", nullptr, nullptr, "arn: invalid prefix"},
      {"ARN:aws:ecs:us-east-1:123:task/abc", nullptr, nullptr, "arn: invalid prefix"},
      {"arn:aws:ecs:us-east-1:task/abc", nullptr, nullptr, "arn: not enough sections"},
      {"arn:aws:ecs:us-east-1:123:service/web", nullptr, nullptr, "unexpected resource kind: service/web"},
      {"arn:aws:ecs:us-east-1:123:", nullptr, nullptr, "unexpected resource kind: "},
      {"arn:aws:ecs:us-east-1:123:task", nullptr, nullptr, "unexpected resource kind: task"},
      {"arn:aws:ecs:us-east-1:123:task/warehouses/abc/", nullptr, nullptr,
       "invalid arn resource: task/warehouses/abc/"},
  };
  for (const auto& c : cases) {
    auto got = parseTaskID(c.arn);
    if (c.cluster) {
      ASSERT_TRUE(got) << c.arn << ": " << got.error().message;
      EXPECT_EQ(got->Cluster, c.cluster) << c.arn;
      EXPECT_EQ(got->ID, c.id) << c.arn;
    } else {
      ASSERT_FALSE(got) << c.arn;
      EXPECT_EQ(got.error().message, c.error) << c.arn;
    }
  }
}

constexpr const char* kArn = "arn:aws:ecs:us-east-1:123456789012:task/warehouses/abc";

json taskAnswer(const char* status) { return {{"task", {{"taskArn", kArn}, {"lastStatus", status}}}}; }

TEST(ECSTasks, RunTaskRequestsAndFailures) {
  struct Case {
    const char* name;
    const char* cluster;
    const char* taskDef;
    std::vector<std::string> command;
    TaskEnvironment env;
    std::optional<AwsAnswer> answer;  // nullopt: nothing may be sent
    Result<std::string> want;
    json wantBody;
  };
  const AwsAnswer started = AwsAnswer::json(fmt::format(R"({{"tasks":[{{"taskArn":"{}"}}],"failures":[]}})", kArn));
  const std::vector<Case> cases = {
      {"no command nor environment: no overrides", "warehouses", "warehouses-tasks", {}, {}, started, kArn,
       {{"cluster", "warehouses"}, {"taskDefinition", "warehouses-tasks"}}},
      {"command", "warehouses", "warehouses-tasks", {"replay", "--chunks", "days"}, {}, started, kArn,
       {{"cluster", "warehouses"},
        {"taskDefinition", "warehouses-tasks"},
        {"overrides",
         {{"containerOverrides",
           json::array({{{"name", "warehouses-tasks"}, {"command", {"replay", "--chunks", "days"}}}})}}}}},
      {"environment only", "warehouses", "vacuum", {}, {{"SCHEMA", "public"}}, started, kArn,
       {{"cluster", "warehouses"},
        {"taskDefinition", "vacuum"},
        {"overrides",
         {{"containerOverrides",
           json::array({{{"name", "vacuum"},
                         {"environment", json::array({{{"name", "SCHEMA"}, {"value", "public"}}})}}})}}}}},
      {"missing cluster first", "", "", {"x"}, {}, std::nullopt, fail("missing cluster"), nullptr},
      {"missing task definition", "warehouses", "", {}, {}, std::nullopt, fail("missing task definition"), nullptr},
      {"no task started", "warehouses", "td", {}, {},
       AwsAnswer::json(R"({"tasks":[],"failures":[{"arn":"x","reason":"RESOURCE:MEMORY"}]})"),
       fail("unable to start task"), {{"cluster", "warehouses"}, {"taskDefinition", "td"}}},
      {"task without ARN", "warehouses", "td", {}, {}, AwsAnswer::json(R"({"tasks":[{"lastStatus":"PENDING"}]})"),
       fail("unable to determine new task arn"), {{"cluster", "warehouses"}, {"taskDefinition", "td"}}},
      {"AWS error unchanged", "nope", "td", {}, {},
       AwsAnswer::jsonError(400, "ClusterNotFoundException", "Cluster not found."),
       fail("ClusterNotFoundException: Cluster not found.\n\tstatus code: 400, request id: req-1"),
       {{"cluster", "nope"}, {"taskDefinition", "td"}}},
  };
  for (const auto& c : cases) {
    AwsServer aws;
    if (c.answer) aws.on("RunTask", *c.answer);
    auto d = fakes::makeDal("http://127.0.0.1:9/rpc", aws.url());
    auto got = RunECSTask(*d, c.cluster, c.taskDef, c.command, c.env);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name << ": " << (got ? *got : got.error().message);
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error().message, c.want.error().message) << c.name;
    }
    const auto sent = aws.requests();
    if (!c.answer) {
      EXPECT_TRUE(sent.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].operation, "RunTask") << c.name;
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body.value("clientToken", "").size(), 36u) << c.name;  // a fresh UUID per call
    body.erase("clientToken");
    EXPECT_EQ(body, c.wantBody) << c.name;
  }
}

TEST(ECSTasks, Overrides) {
  EXPECT_FALSE(setOverrides("td", {}, {}));
  EXPECT_TRUE(setEnvVars({}).empty());

  auto both = setOverrides("td", {"a", "b"}, {{"K1", "v1"}, {"K2", "v2"}});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->name, "td");
  EXPECT_EQ(both->command, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(both->environment.size(), 2u);
  std::map<std::string, std::string> env;
  for (const auto& kv : both->environment) env[kv.name] = kv.value;
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"K1", "v1"}, {"K2", "v2"}}));
}

// Dots of the progress line: those between the header line and the end of
// the line they are on.


TEST(ECSTasks, TaskInfo) {
  JsonRpcServer svc;
  svc.onHandler("Tasks.Get", [](const fakes::Request& r) {
    const std::string arn = r.params["taskArn"];
    if (arn == "arn:none") return fakes::Answer::result({{"task", nullptr}});
    if (arn == "arn:gone") return fakes::Answer::error("not found");
    return fakes::Answer::result(taskAnswer("RUNNING"));
  });
  auto d = fakes::makeDal(svc.url());
  auto task = GetTaskInfo(*d, kArn);
  ASSERT_TRUE(task) << task.error().message;
  EXPECT_EQ(task->TaskArn, kArn);
  EXPECT_EQ(task->LastStatus, "RUNNING");
  EXPECT_EQ(GetTaskInfo(*d, "arn:gone").error().message, "not found");
  EXPECT_EQ(GetTaskInfo(*d, "arn:none").error().message, "no task description for arn:none");
}

TEST(ECSTasks, ExitCodesForStartedBy) {
  struct Case {
    const char* name;
    json tasks;
    std::vector<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"earliest task first",
       json::array({{{"startedAt", "2019-07-01T10:00:00Z"}, {"containers", json::array({{{"exitCode", 1}}})}},
                    {{"startedAt", "2019-07-01T09:00:00Z"}, {"containers", json::array({{{"exitCode", 0}}})}}}),
       {0, 1}},
      {"containers in order, those without a code skipped",
       json::array({{{"startedAt", "2019-07-01T09:00:00Z"},
                     {"containers", json::array({{{"exitCode", 2}}, {{"reason", "x"}}, {{"exitCode", 0}}})}}}),
       {2, 0}},
      {"a task that never started goes last",
       json::array({{{"containers", json::array({{{"exitCode", 9}}})}},
                    {{"startedAt", "2019-07-01T11:00:00+02:00"}, {"containers", json::array({{{"exitCode", 3}}})}},
                    {{"startedAt", "2019-07-01T10:00:00Z"}, {"containers", nullptr}}}),
       {3, 9}},
      {"no tasks", nullptr, {}},
  };
  for (const auto& c : cases) {
    JsonRpcServer svc;
    svc.onResult("Tasks.List", {{"tasks", c.tasks}});
    auto d = fakes::makeDal(svc.url());
    auto got = ExitCodesForStartedBy(*d, "loader-tag");
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_EQ(nlohmann::ordered_json::parse(svc.requests("Tasks.List").at(0).body)["params"][0].dump(),
              R"({"cluster":"","family":"","group":"","desiredStatus":"","startedBy":"loader-tag",)"
              R"("createdSince":"0001-01-01T00:00:00Z"})")
        << c.name;
  }
  JsonRpcServer svc;
  svc.onError("Tasks.List", "state unavailable");
  auto d = fakes::makeDal(svc.url());
  EXPECT_EQ(ExitCodesForStartedBy(*d, "t").error().message, "state unavailable");
}

}  // namespace
}  // namespace qx::dal
