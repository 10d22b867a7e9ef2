// `stop-task` against the fake ECS endpoint: tasks stopped in order, the
// first refusal ends the command unwrapped.
#include "cmd/stop_task.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"

namespace qx::cmd {
namespace {

using fakes::AwsAnswer;
using nlohmann::json;

TEST(StopTaskCommand, StopsEachTaskInTurn) {
  const AwsAnswer ok = AwsAnswer::json(R"({"task":{}})");
  const AwsAnswer refused = AwsAnswer::jsonError(400, "InvalidParameterException", "The task was not found.");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<AwsAnswer> answers;
    std::vector<std::string> wantStopped;
    std::string wantOut;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"two tasks", {"stop-task", "-c", "warehouses", "-t", "a,b"}, {ok}, {"a", "b"},
       "Stopping task a in the warehouses cluster.\n> Task successfully stopped!\n\n"
       "Stopping task b in the warehouses cluster.\n> Task successfully stopped!\n\n",
       ""},
      {"repeated flag, no cluster", {"stop-task", "--task", "a", "--task", "b"}, {ok}, {"a", "b"},
       "Stopping task a in the  cluster.\n> Task successfully stopped!\n\n"
       "Stopping task b in the  cluster.\n> Task successfully stopped!\n\n",
       ""},
      {"first refusal ends the command", {"stop-task", "-c", "warehouses", "-t", "a,b"}, {refused, ok}, {"a"},
       "Stopping task a in the warehouses cluster.\n",
       "InvalidParameterException: The task was not found.\n\tstatus code: 400, request id: req-1"},
      {"no tasks", {"stop-task", "-c", "warehouses"}, {ok}, {}, "", ""},
      // An empty ID would be sent and reported as stopped; it is refused
      // before any call.
      {"only empty IDs", {"stop-task", "-c", "warehouses", "-t", ",,,"}, {ok}, {}, "",
       R"(invalid argument ",,," for "-t, --task" flag: empty item in list)"},
      {"one empty ID among others", {"stop-task", "-c", "warehouses", "-t", "a", "-t", "b,,c"}, {ok}, {}, "",
       R"(invalid argument "b,,c" for "-t, --task" flag: empty item in list)"},
  };
  for (const auto& c : cases) {
    fakes::AwsServer aws;
    aws.on("StopTask", c.answers);
    // A case that stops fewer tasks than it scripts answers leaves the rest
    // unused (the refusal ends the command; the refused lists send nothing).
    if (c.wantStopped.size() < c.answers.size()) aws.allowUnused();
    fakes::Streams s;
    Runner r{fakes::makeDal("http://127.0.0.1:9/rpc", aws.url()), &s.io};
    cmdline::Command root("quorvex", "");
    root.add(newStopTaskCommand(r));
    auto got = cmdline::execute(root, c.args, s.io);
    if (c.wantError.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.wantError) << c.name;
    }
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    std::vector<std::string> stopped;
    for (const auto& q : aws.requests()) {
      const json body = json::parse(q.body);
      EXPECT_EQ(q.operation, "StopTask") << c.name;
      EXPECT_EQ(body.size(), 2u) << c.name;
      stopped.push_back(body["task"]);
    }
    EXPECT_EQ(stopped, c.wantStopped) << c.name;
  }
}

}  // namespace
}  // namespace qx::cmd
