// The ECS task operations that talk to the operator: the start-up wait with
// its dots and hints, stopping with progress lines, and the log hint.
#include "cmd/shared/ecs_tasks.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx::cmd {
namespace {

using fakes::AwsAnswer;
using fakes::AwsServer;
using fakes::JsonRpcServer;
using nlohmann::json;

// The resource part is cluster/task, so the hints derive cluster "warehouses" and task "abc" from
// it.
constexpr const char* kTaskArn = "arn:aws:ecs:us-east-1:123456789012:task/warehouses/abc";

// Counts the run of dots right after the first newline, which ends the "Waiting for task:" header.
// With no newline, npos + 1 wraps to 0 and counting starts at the beginning.
size_t dots(const std::string& out) {
  const size_t start = out.find('\n') + 1;
  size_t n = 0;
  while (start + n < out.size() && out[start + n] == '.') ++n;
  return n;
}

json taskAnswer(const char* status) { return {{"task", {{"taskArn", kTaskArn}, {"lastStatus", status}}}}; }

// Polling continues on a "not found" error, a null task, a task without lastStatus, or PENDING.
// Any other status ends the wait with the hints. Duration(0) keeps the test from sleeping between
// polls.
TEST(ECSTasks, WaitPollsUntilTheTaskLeavesPending) {
  struct Case {
    const char* name;
    const char* arn;
    std::vector<std::function<fakes::Answer()>> answers;
    std::string wantOut;
    std::optional<std::string> wantError;
  };
  const std::string header = std::string("Waiting for task: ") + kTaskArn + "\n";
  // The log command takes cluster/task, and the stop command takes them as separate flags.
  const std::string hints =
      " running!\n\nCheck logs using:\npellork fetch -t warehouses/abc -avf\n\n"
      "Stop task using:\nquorvex stop-task --cluster warehouses --task abc\n\n";
  auto notFound = [] { return fakes::Answer::error("not found"); };
  auto status = [](const char* s) { return [s] { return fakes::Answer::result(taskAnswer(s)); }; };
  // "Not Found" in other capitals is not treated as not found, so that match is case-sensitive. An
  // ARN without a cluster leaves the cluster empty. The unparsable ARN fails only after its first
  // poll and dot.
  const std::vector<Case> cases = {
      {"unknown, pending, then running", kTaskArn, {notFound, notFound, status("PENDING"), status("RUNNING")},
       header + "...." + hints, std::nullopt},
      {"already stopped", kTaskArn, {status("STOPPED")}, header + "." + hints, std::nullopt},
      {"another status ends the wait", kTaskArn, {status("PROVISIONING")}, header + "." + hints, std::nullopt},
      {"no task or no status yet keeps waiting", kTaskArn,
       {[] { return fakes::Answer::result({{"task", nullptr}}); },
        [] { return fakes::Answer::result({{"task", {{"taskArn", kTaskArn}}}}); }, status("RUNNING")},
       header + "..." + hints, std::nullopt},
      {"task without cluster in its ARN", "arn:aws:ecs:us-east-1:1:task/abc", {status("RUNNING")},
       "Waiting for task: arn:aws:ecs:us-east-1:1:task/abc\n. running!\n\nCheck logs using:\n"
       "pellork fetch -t /abc -avf\n\nStop task using:\nquorvex stop-task --cluster  --task abc\n\n",
       std::nullopt},
      // The hints are pasted into a shell: service values that are not plain
      // words are quoted, and control characters shown in caret form.
      {"hints quote what is not a plain word", "arn:aws:ecs:us-east-1:1:task/we$(id)/a b\x1b[2J",
       {status("RUNNING")},
       "Waiting for task: arn:aws:ecs:us-east-1:1:task/we$(id)/a b^[[2J\n. running!\n\nCheck logs using:\n"
       "pellork fetch -t 'we$(id)/a b^[[2J' -avf\n\nStop task using:\n"
       "quorvex stop-task --cluster 'we$(id)' --task 'a b^[[2J'\n\n",
       std::nullopt},
      {"other errors end the wait", kTaskArn, {notFound, [] { return fakes::Answer::error("Not Found"); }},
       header + "..", "Not Found"},
      {"an ARN that does not parse fails after the start", "arn:aws:ecs:r:1:service/x", {status("RUNNING")},
       "Waiting for task: arn:aws:ecs:r:1:service/x\n.", "unexpected resource kind: service/x"},
  };
  for (const auto& c : cases) {
    JsonRpcServer svc;
    // The counter sits behind a shared_ptr so it persists across handler calls, and it is atomic
    // because requests are answered on the server's threads.
    auto calls = std::make_shared<std::atomic<size_t>>(0);
    auto answers = c.answers;
    svc.onHandler("Tasks.Get", [calls, answers](const fakes::Request&) {
      const size_t n = (*calls)++;
      // Answers are served in order, and the last one repeats once the list runs out.
      return answers[std::min(n, answers.size() - 1)]();
    });
    auto d = fakes::makeDal(svc.url());
    fakes::Streams s;
    auto got = WaitForECSTask(*d, s.io, c.arn, Duration(0));
    if (c.wantError) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, *c.wantError) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message;
    }
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    // One dot per poll, one poll per dot.
    EXPECT_EQ(svc.callCount("Tasks.Get"), dots(c.wantOut)) << c.name;
    // Every poll sends only the ARN, never a cluster.
    for (const auto& r : svc.requests("Tasks.Get")) EXPECT_EQ(r.params, json({{"taskArn", c.arn}})) << c.name;
  }
}


// With colour on, the ARN is cyan and "running!" green, and the first dot follows the header
// directly.
TEST(ECSTasks, WaitColoursTheARNAndTheStart) {
  JsonRpcServer svc;
  svc.onResult("Tasks.Get", taskAnswer("RUNNING"));
  auto d = fakes::makeDal(svc.url());
  fakes::Streams s("", /*color=*/true);
  ASSERT_TRUE(WaitForECSTask(*d, s.io, kTaskArn, Duration(0)));
  EXPECT_TRUE(s.out.str().starts_with(std::string("Waiting for task: \x1b[36m") + kTaskArn + "\x1b[0m\n.")) << s.out.str();
  EXPECT_NE(s.out.str().find(". \x1b[32mrunning!\x1b[0m\n"), std::string::npos) << s.out.str();
}


// The progress line is printed before the AWS call, so it appears even when the stop is refused.
// The cluster is sent exactly as given, including empty. A refusal's message carries the AWS error
// code, status code and request id.
TEST(ECSTasks, StopTask) {
  struct Case {
    const char* name;
    const char* cluster;
    AwsAnswer answer;
    std::string wantOut;
    std::optional<std::string> wantError;
  };
  const std::vector<Case> cases = {
      {"stopped", "warehouses", AwsAnswer::json(R"({"task":{"taskArn":"arn:t"}})"),
       "Stopping task abc in the warehouses cluster.\n> Task successfully stopped!\n\n", std::nullopt},
      {"empty cluster sent as is", "", AwsAnswer::json(R"({"task":{}})"),
       "Stopping task abc in the  cluster.\n> Task successfully stopped!\n\n", std::nullopt},
      {"refused", "warehouses", AwsAnswer::jsonError(400, "InvalidParameterException", "task not found"),
       "Stopping task abc in the warehouses cluster.\n",
       "InvalidParameterException: task not found\n\tstatus code: 400, request id: req-1"},
  };
  for (const auto& c : cases) {
    AwsServer aws;
    aws.on("StopTask", c.answer);
    auto d = fakes::makeDal("http://127.0.0.1:9/rpc", aws.url());
    fakes::Streams s;
    auto got = StopECSTask(*d, s.io, c.cluster, "abc");
    EXPECT_EQ(got.has_value(), !c.wantError) << c.name;
    if (c.wantError && !got) {
      EXPECT_EQ(got.error().message, *c.wantError) << c.name;
    }
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    ASSERT_EQ(aws.requests().size(), 1u) << c.name;
    EXPECT_EQ(json::parse(aws.requests()[0].body), json({{"cluster", c.cluster}, {"task", "abc"}})) << c.name;
  }
}


// Nothing is streamed; only a pointer to the log tool is printed, with a non-plain cluster/task
// quoted. An ARN without the "arn:" prefix fails before any output, unlike the wait, which prints
// its header before parsing.
TEST(ECSTasks, StreamTaskLogsPointsToTheLogTool) {
  auto d = fakes::makeDal("http://127.0.0.1:9/rpc");
  fakes::Streams s;
  ASSERT_TRUE(StreamTaskLogs(*d, s.io, kTaskArn));
  EXPECT_EQ(s.out.str(),
            "quorvex has not been updated to use pellork.\nCheck logs via:\npellork fetch -t warehouses/abc -avf\n");

  fakes::Streams quoted;
  ASSERT_TRUE(StreamTaskLogs(*d, quoted.io, "arn:aws:ecs:us-east-1:1:task/w;reboot/abc"));
  EXPECT_EQ(quoted.out.str(),
            "quorvex has not been updated to use pellork.\nCheck logs via:\npellork fetch -t 'w;reboot/abc' -avf\n");

  fakes::Streams bad;
  auto got = StreamTaskLogs(*d, bad.io, "task/abc");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "arn: invalid prefix");
  EXPECT_EQ(bad.out.str(), "");
}


}  // namespace
}  // namespace qx::cmd
