// The ECS-state service's records on the wire and its task methods.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/ecsstate/client.h"
#include "clients/ecsstate/fields.h"
#include "clients/ecsstate/records.h"
#include "fakes/jsonrpc_server.h"
#include "wire/codec.h"

namespace qx::ecsstate {
namespace {

using nlohmann::json;

// Both list params encode all six members even when only one is set, with the zero time for an
// unset createdSince.
TEST(ECSStateRecords, ParamsEncodeEveryKey) {
  ListParams tagged;
  tagged.StartedBy = "loader-tag";
  ListParams since;
  since.Cluster = "warehouses";
  // 1,562,000,000 seconds is 2019-07-01 16:53:20 UTC and 250,000,000 nanoseconds is a quarter
  // second, written as .25 with trailing zeros dropped.
  since.CreatedSince = Time::fromUnix(1562000000, 250000000);

  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"get", wire::encode(GetParams{"arn:aws:ecs:r:1:task/c/x"}), R"({"taskArn":"arn:aws:ecs:r:1:task/c/x"})"},
      {"list with a tag only", wire::encode(tagged),
       R"({"cluster":"","family":"","group":"","desiredStatus":"","startedBy":"loader-tag",)"
       R"("createdSince":"0001-01-01T00:00:00Z"})"},
      {"list with a time", wire::encode(since),
       R"({"cluster":"warehouses","family":"","group":"","desiredStatus":"","startedBy":"",)"
       R"("createdSince":"2019-07-01T16:53:20.25Z"})"},
  };
  // Compared as exact text, so member order and spelling matter as well as values.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ECSStateRecords, TaskDescriptionReadsEitherLetterCase) {
  // The ECS API's camel case and a Go encoder's capitalised names both fill
  // the same members; members left out stay absent.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"camel case",
       R"({"task": {"taskArn": "arn:a", "lastStatus": "STOPPED", "createdAt": "2019-07-01T10:00:00Z",
          "startedAt": "2019-07-01T10:01:00Z", "stoppedAt": "2019-07-01T10:02:00Z",
          "taskDefinitionArn": "arn:td", "containerInstanceArn": "arn:ci",
          "containers": [{"exitCode": 2, "reason": "OutOfMemory", "name": "loader"}, {"exitCode": null}],
          "overrides": {"containerOverrides": []}}})"},
      {"capitalised",
       R"({"Task": {"TaskArn": "arn:a", "LastStatus": "STOPPED", "CreatedAt": "2019-07-01T10:00:00Z",
          "StartedAt": "2019-07-01T10:01:00Z", "StoppedAt": "2019-07-01T10:02:00Z",
          "TaskDefinitionArn": "arn:td", "ContainerInstanceArn": "arn:ci",
          "Containers": [{"ExitCode": 2, "Reason": "OutOfMemory"}, {}]}})"},
  };
  for (const auto& [name, text] : cases) {
    auto got = wire::decode<GetResult>(text);
    ASSERT_TRUE(got) << name << ": " << got.error().message;
    ASSERT_TRUE(got->Task) << name;
    const Task& t = *got->Task;
    EXPECT_EQ(t.TaskArn, "arn:a") << name;
    EXPECT_EQ(t.LastStatus, "STOPPED") << name;
    // 1,561,975,200 is 2019-07-01T10:00:00Z; the start and stop times are 60 and 120 seconds
    // later.
    EXPECT_EQ(t.CreatedAt, Time::fromUnix(1561975200)) << name;
    EXPECT_EQ(t.StartedAt, Time::fromUnix(1561975260)) << name;
    EXPECT_EQ(t.StoppedAt, Time::fromUnix(1561975320)) << name;
    EXPECT_EQ(t.TaskDefinitionArn, "arn:td") << name;
    EXPECT_EQ(t.ContainerInstanceArn, "arn:ci") << name;
    ASSERT_TRUE(t.Containers) << name;
    // Two containers are kept even though the second carries nothing usable; a null-only or empty
    // object still counts as an entry.
    ASSERT_EQ(t.Containers->size(), 2u) << name;
    EXPECT_EQ(t.Containers->at(0).ExitCode, 2) << name;
    EXPECT_EQ(t.Containers->at(0).Reason, "OutOfMemory") << name;
    // The second container's exitCode is null in one text and missing in the other; both leave the
    // member unset rather than 0.
    EXPECT_FALSE(t.Containers->at(1).ExitCode) << name;
    EXPECT_FALSE(t.Containers->at(1).Reason) << name;
  }

  // A pending task without start time, definition or containers leaves those members unset instead
  // of zero or empty.
  auto pending = wire::decode<GetResult>(R"({"task": {"taskArn": "arn:a", "lastStatus": "PENDING"}})");
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->Task->StartedAt);
  EXPECT_FALSE(pending->Task->TaskDefinitionArn);
  EXPECT_FALSE(pending->Task->Containers);

  // A null task decodes successfully, to an absent Task.
  auto none = wire::decode<GetResult>(R"({"task": null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Task);
}

// The fake JSON-RPC service answers each method with a fixed result and records the params it
// received.
TEST(ECSStateClient, GetAndListCallTheTaskMethods) {
  fakes::JsonRpcServer svc;
  svc.onResult("Tasks.Get", {{"task", {{"taskArn", "arn:a"}, {"lastStatus", "RUNNING"}}}});
  svc.onResult("Tasks.List", {{"tasks", json::array({{{"taskArn", "arn:a"}}, {{"taskArn", "arn:b"}}})}});
  // Tasks wraps a JSON-RPC client pointed at the fake; Get and List map to the Tasks.Get and
  // Tasks.List methods.
  Tasks c{jsonrpc::Client(svc.url())};

  auto got = c.Get({"arn:a"});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->Task->LastStatus, "RUNNING");
  auto list = c.List({.StartedBy = "tag"});
  ASSERT_TRUE(list) << list.error().message;
  // List returns both fake tasks in the order the service gave them.
  ASSERT_EQ(list->Tasks->size(), 2u);
  EXPECT_EQ(list->Tasks->at(1).TaskArn, "arn:b");

  // Get's params hold only the task ARN; for List only the startedBy member that was set is
  // checked.
  EXPECT_EQ(svc.requests("Tasks.Get").at(0).params, json({{"taskArn", "arn:a"}}));
  EXPECT_EQ(svc.requests("Tasks.List").at(0).params["startedBy"], "tag");
}

}  // namespace
}  // namespace qx::ecsstate
