// ECS RunTask and StopTask against the loopback fake: the JSON 1.1 requests,
// the decoded answers, and the error texts of JSON error answers.
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aws/ecs.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;
using nlohmann::json;

// Checks one captured request against the JSON 1.1 protocol: a POST to "/", the JSON 1.1 content
// type, a target made of the versioned service prefix and the operation, and an Authorization
// header. The body is compared after parsing, so member order and spacing in the sent text do not
// matter.
void expectJsonCall(const fakes::AwsRequest& r, const std::string& operation, const json& wantBody) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/");
  EXPECT_EQ(r.header("Content-Type"), "application/x-amz-json-1.1");
  EXPECT_EQ(r.header("X-Amz-Target"), "AmazonEC2ContainerServiceV20141113." + operation);
  // Only the part up to the signed-header list is fixed. The scope holds the key, date and region
  // that fakeSession must pin, and the list shows that content type, host, date, session token and
  // target are all signed. The signature after it changes with the body and its random token.
  EXPECT_TRUE(r.header("Authorization").starts_with(std::string("AWS4-HMAC-SHA256 Credential=") + kKeyId +
                                                    "/20300101/us-east-1/ecs/aws4_request, "
                                                    "SignedHeaders=content-type;host;x-amz-date;x-amz-security-token;"
                                                    "x-amz-target, "))
      << r.header("Authorization");
  json body = json::parse(r.body);
  if (operation == "RunTask") {
    // The idempotency token is random; its form is checked, then it is set aside.
    ASSERT_TRUE(body.contains("clientToken")) << r.body;
    // The token must be a lower-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(body["clientToken"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << r.body;
    // With the token gone, the rest can be compared with a fixed table; StopTask sends no token,
    // and its body is compared whole.
    body.erase("clientToken");
  }
  EXPECT_EQ(body, wantBody) << r.body;
}

TEST(ECS, RunTaskRequestMembers) {
  struct Case {
    const char* name;
    std::optional<ContainerOverride> override;
    json want;
  };
  // An absent override leaves out "overrides" altogether, while a present one is sent with its
  // container name even when it has no command or environment. An empty command or environment
  // list is left out of the container entry. Environment pairs keep their order, and characters
  // such as <, & and > pass as plain JSON string content.
  const std::vector<Case> cases = {
      {"no override", std::nullopt, {{"cluster", "warehouses"}, {"taskDefinition", "warehouses-tasks"}}},
      {"command only",
       ContainerOverride{"warehouses-tasks", {"replay", "--from", "2024-01-01"}, {}},
       {{"cluster", "warehouses"},
        {"taskDefinition", "warehouses-tasks"},
        {"overrides",
         {{"containerOverrides", json::array({{{"name", "warehouses-tasks"}, {"command", {"replay", "--from", "2024-01-01"}}}})}}}}},
      {"environment only",
       ContainerOverride{"vacuum", {}, {{"SCHEMA", "public"}, {"MODE", "full <&>"}}},
       {{"cluster", "warehouses"},
        {"taskDefinition", "warehouses-tasks"},
        {"overrides",
         {{"containerOverrides",
           json::array({{{"name", "vacuum"},
                         {"environment",
                          json::array({{{"name", "SCHEMA"}, {"value", "public"}},
                                       {{"name", "MODE"}, {"value", "full <&>"}}})}}})}}}}},
      {"override with neither is still sent", ContainerOverride{"c", {}, {}},
       {{"cluster", "warehouses"},
        {"taskDefinition", "warehouses-tasks"},
        {"overrides", {{"containerOverrides", json::array({{{"name", "c"}}})}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    // The answer carries one task so runTask succeeds; this test looks only at what was sent.
    fake.on("RunTask", AwsAnswer::json(R"({"tasks":[{"taskArn":"arn:aws:ecs:us-east-1:1:task/warehouses/abc"}]})"));
    SleepLog sleeps;
    auto result = ECS(fakeSession(fake.url(), sleeps)).runTask("warehouses", "warehouses-tasks", c.override);
    ASSERT_TRUE(result) << result.error().message;
    auto requests = fake.requests();
    // A fresh fake per case means this single request is the case's own, and that the call made no
    // retry.
    ASSERT_EQ(requests.size(), 1u);
    expectJsonCall(requests[0], "RunTask", c.want);
  }
}

// RunTask is retried after transport errors and 5xx answers; every attempt
// of one call carries the same token, so ECS starts the task once. Another
// call gets a token of its own.
TEST(ECS, RunTaskRetriesRepeatTheClientToken) {
  AwsServer fake;
  // The fake serves these answers in order to successive RunTask requests, repeating the last. The
  // first runTask therefore takes three requests and the second takes one: four in all, indexed 0
  // to 3 below.
  fake.on("RunTask", {AwsAnswer::jsonError(500, "ServerException", "try again"),
                      AwsAnswer::jsonError(503, "ServerException", "try again"),
                      AwsAnswer::json(R"({"tasks":[{"taskArn":"arn:aws:ecs:us-east-1:1:task/warehouses/abc"}]})")});
  SleepLog sleeps;
  ECS ecs(fakeSession(fake.url(), sleeps));
  ASSERT_TRUE(ecs.runTask("warehouses", "td", std::nullopt));
  ASSERT_TRUE(ecs.runTask("warehouses", "td", std::nullopt));
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 4u);
  std::vector<std::string> tokens;
  for (const auto& r : requests) tokens.push_back(json::parse(r.body).value("clientToken", ""));
  // A request without a token reads as an empty string; requiring the first token to be non-empty
  // keeps the equality checks from passing on two missing tokens.
  EXPECT_FALSE(tokens[0].empty());
  EXPECT_EQ(tokens[1], tokens[0]);
  EXPECT_EQ(tokens[2], tokens[0]);
  EXPECT_NE(tokens[3], tokens[0]);
}

// An answer nested far past the shared depth limit is refused as a decoding
// error; it used to be read and then copied recursively until the stack ran
// out.
TEST(ECS, RunTaskAnswerNestedTooDeep) {
  constexpr size_t kDepth = 300'000;
  std::string body = R"({"tasks":[{"taskArn":"arn:aws:ecs:us-east-1:1:task/warehouses/abc","overrides":)";
  // The 300,000 opening and closing brackets sit inside the task's "overrides" member and balance,
  // so the text is well-formed JSON and only its depth can cause the refusal.
  body += std::string(kDepth, '[') + std::string(kDepth, ']') + "}]}";
  AwsServer fake;
  fake.on("RunTask", AwsAnswer::json(body));
  SleepLog sleeps;
  auto result = ECS(fakeSession(fake.url(), sleeps)).runTask("warehouses", "td", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "SerializationError: failed decoding JSON response: exceeded max depth");

  // An error answer nested as deep names only its status.
  AwsServer failing;
  // Status 400 with a body that is valid JSON but too deep: the error answer is read under the
  // same limit. With no type or message to take, the text falls back to UnknownError with the
  // status and the fake's request id.
  failing.on("StopTask", AwsAnswer::json(std::string(kDepth, '[') + std::string(kDepth, ']'), 400));
  auto stopped = ECS(fakeSession(failing.url(), sleeps)).stopTask("warehouses", "abc");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message,
            "UnknownError: unable to read the service's error answer\n\tstatus code: 400, request id: req-1");
}

TEST(ECS, RunTaskAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> wantArns;
    std::vector<std::string> wantFailureReasons;
  };
  // Decoding is lenient. Members such as lastStatus and containers are ignored, a task without
  // taskArn gives an empty ARN rather than an error, and an empty body gives no tasks and no
  // failures.
  const std::vector<Case> cases = {
      {"one task",
       R"({"tasks":[{"taskArn":"arn:aws:ecs:us-east-1:1:task/warehouses/abc","lastStatus":"PROVISIONING",
           "containers":[{"name":"x"}]}],"failures":[]})",
       {"arn:aws:ecs:us-east-1:1:task/warehouses/abc"}, {}},
      {"failures only", R"({"tasks":[],"failures":[{"arn":"arn:c","reason":"RESOURCE:MEMORY"}]})", {},
       {"RESOURCE:MEMORY"}},
      {"task without an ARN", R"({"tasks":[{"lastStatus":"PENDING"}]})", {""}, {}},
      {"empty answer", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.on("RunTask", AwsAnswer::json(c.body));
    SleepLog sleeps;
    auto result = ECS(fakeSession(fake.url(), sleeps)).runTask("warehouses", "td", std::nullopt);
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> arns, reasons;
    for (const auto& t : result->tasks) arns.push_back(t.taskArn);
    for (const auto& f : result->failures) reasons.push_back(f.reason);
    EXPECT_EQ(arns, c.wantArns);
    EXPECT_EQ(reasons, c.wantFailureReasons);
  }
}

TEST(ECS, StopTaskRequestAndErrors) {
  struct Case {
    const char* name;
    AwsAnswer answer;
    std::string wantError;  // empty: success
  };
  // Error texts are "Type: message", then a tab-indented line with the status and request id. The
  // type loses any namespace before "#", and "Message" is read as well as "message". A type
  // missing from the body is taken from X-Amzn-ErrorType up to its first ":", and a body that is
  // not JSON gives UnknownError.
  const std::vector<Case> cases = {
      {"stopped", AwsAnswer::json(R"({"task":{"taskArn":"arn:t","desiredStatus":"STOPPED"}})"), ""},
      {"error type with a namespace",
       AwsAnswer::jsonError(400, "com.amazonaws.ecs#ClusterNotFoundException", "Cluster not found."),
       "ClusterNotFoundException: Cluster not found.\n\tstatus code: 400, request id: req-1"},
      {"message in capitals",
       AwsAnswer::json(R"({"__type":"InvalidParameterException","Message":"The referenced task was not found."})", 400),
       "InvalidParameterException: The referenced task was not found.\n\tstatus code: 400, request id: req-1"},
      {"error type in the header only",
       AwsAnswer{400, R"({"message":"denied"})", "application/x-amz-json-1.1",
                 {{"X-Amzn-ErrorType", "AccessDeniedException:http://internal.amazon.com/coral/"}}},
       "AccessDeniedException: denied\n\tstatus code: 400, request id: req-1"},
      {"answer that is not JSON", AwsAnswer{403, "<html>Forbidden</html>", "text/html", {}},
       "UnknownError: unable to read the service's error answer\n\tstatus code: 403, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.on("StopTask", c.answer);
    SleepLog sleeps;
    auto stopped = ECS(fakeSession(fake.url(), sleeps)).stopTask("warehouses", "abc");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    // StopTask sends exactly the cluster and the task, with no client token.
    expectJsonCall(requests[0], "StopTask", {{"cluster", "warehouses"}, {"task", "abc"}});
    if (c.wantError.empty()) {
      // The streamed message is only built when the expectation fails, so error() is read only
      // after a failed call.
      EXPECT_TRUE(stopped) << stopped.error().message;
    } else {
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error().message, c.wantError);
    }
  }
}

TEST(ECS, ServiceEndpointOverrideWins) {
  AwsServer fake;
  fake.on("StopTask", AwsAnswer::json("{}"));
  SleepLog sleeps;
  // Everything else points at a closed port; ECS alone at the fake.
  Session session = fakeSession("http://127.0.0.1:9", sleeps, {{"AWS_ENDPOINT_URL_ECS", fake.url()}});
  EXPECT_TRUE(ECS(session).stopTask("c", "t"));
  EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace qx::aws
