// Session behaviour shared by every service call: the SDKs' default retries,
// signature checks by the fake, and that no secret reaches an error text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aws/ecs.h"
#include "aws/sts.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;
using std::chrono::milliseconds;

TEST(Session, RetriesAsTheSDKsDo) {
  const AwsAnswer ok = AwsAnswer::json("{}");
  const AwsAnswer internal = AwsAnswer::jsonError(500, "InternalError", "boom");
  struct Case {
    const char* name;
    std::vector<AwsAnswer> answers;  // the last one repeats
    int maxRetries;
    // Throttled cases use 500 ms as the back-off base instead of 30 ms; the 502 page and
    // ExpiredTokenException cases use 30.
    bool throttled;  // back-off from the throttling base
    size_t wantRequests;
    std::string wantError;  // empty: success
  };
  // The table pins the retry rules. 5xx except 501, 429, throttling error types and
  // ExpiredTokenException are retried; other 4xx and 501 are final. A call makes at most
  // maxRetries + 1 requests, so 3 gives 4 and 0 gives 1, and the final text carries the request id
  // of the last attempt.
  const std::vector<Case> cases = {
      {"500 then success", {internal, ok}, 3, false, 2, ""},
      {"throttling then success", {AwsAnswer::jsonError(400, "ThrottlingException", "Rate exceeded"), ok}, 3, true, 2, ""},
      {"429 then success", {AwsAnswer::jsonError(429, "TooManyRequests", "slow down"), ok}, 3, true, 2, ""},
      {"502 page then success", {AwsAnswer{502, "<html>Bad Gateway</html>", "text/html", {}}, ok}, 3, false, 2, ""},
      {"expired token then success", {AwsAnswer::jsonError(400, "ExpiredTokenException", "expired"), ok}, 3, false, 2,
       ""},
      {"gives up after three retries", {internal}, 3, false, 4, "InternalError: boom\n\tstatus code: 500, request id: req-4"},
      {"more retries when configured", {internal}, 10, false, 11,
       "InternalError: boom\n\tstatus code: 500, request id: req-11"},
      {"no retries when configured", {internal}, 0, false, 1, "InternalError: boom\n\tstatus code: 500, request id: req-1"},
      {"client error is final", {AwsAnswer::jsonError(400, "ClientException", "bad"), ok}, 3, false, 1,
       "ClientException: bad\n\tstatus code: 400, request id: req-1"},
      {"501 is final", {AwsAnswer::jsonError(501, "NotImplemented", "no"), ok}, 3, false, 1,
       "NotImplemented: no\n\tstatus code: 501, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.on("StopTask", c.answers);
    // A final error leaves the success after it unread: it is there to show
    // that a retry would have succeeded.
    if (c.wantRequests < c.answers.size()) fake.allowUnused();
    SleepLog sleeps;
    SessionOptions options;
    options.sleep = sleeps.fn();
    options.maxRetries = c.maxRetries;
    // The Session is built directly rather than with fakeSession so the retry count can be set;
    // the sleep function from sleeps records each requested wait.
    auto stopped = ECS(Session(envOf(fakeAwsVars(fake.url())), options)).stopTask("c", "t");

    if (c.wantError.empty()) {
      EXPECT_TRUE(stopped) << stopped.error().message;
    } else {
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error().message, c.wantError);
    }
    EXPECT_EQ(fake.requests().size(), c.wantRequests);
    // One wait before each retry, growing exponentially from its base with
    // up to one base of jitter.
    ASSERT_EQ(sleeps.delays->size(), c.wantRequests - 1);
    const long long base = c.throttled ? 500 : 30;
    for (size_t i = 0; i < sleeps.delays->size(); ++i) {
      // With base 30, retry 2 must wait between 120 and 240 ms. In the ten-retry case the last
      // wait has index 9: 30 << 9 is 15,360, so it lies between 15,360 and the 20,000 cap.
      // Throttled retry 0 waits 500 to 1,000 ms.
      const long long d = (*sleeps.delays)[i].count(), low = std::min(base << i, 20000LL);
      EXPECT_GE(d, low) << "retry " << i;
      EXPECT_LE(d, std::min(2 * low, 20000LL)) << "retry " << i;
    }
  }
}

TEST(Session, FakeChecksTheSigningKey) {
  struct Case {
    const char* requiredKey;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {kKeyId, ""},
      {"AKIDOTHER", "IncompleteSignature: request not signed with access key AKIDOTHER\n\tstatus code: 403, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requiredKey);
    AwsServer fake;
    fake.on("GetCallerIdentity", AwsAnswer::callerIdentity("123"));
    // The fake answers any request not signed with the required key with a 403 IncompleteSignature
    // naming that key. That refusal is not retried, as the single counted request shows.
    fake.requireSignature(c.requiredKey);
    if (!c.wantError.empty()) fake.allowUnused();  // the refused request never reaches the answer
    SleepLog sleeps;
    auto account = STS(fakeSession(fake.url(), sleeps)).callerAccount();
    if (c.wantError.empty()) {
      EXPECT_EQ(account.value_or("failed"), "123");
    } else {
      ASSERT_FALSE(account);
      EXPECT_EQ(account.error().message, c.wantError);
    }
    EXPECT_EQ(fake.requests().size(), 1u);
  }
}

TEST(Session, SecretsNeverInErrorTexts) {
  // One fake serves every failure path: an STS XML error, an ECS 500 whose body holds only a type
  // and is retried until the client gives up, and a credentials path whose body is not JSON and
  // contains the secret and token.
  AwsServer fake;
  fake.on("GetCallerIdentity", AwsAnswer::xmlError(403, "SignatureDoesNotMatch", "The request signature we calculated does not match"));
  fake.on("StopTask", AwsAnswer{500, std::string("{\"__type\":\"InternalError\"}"), "application/x-amz-json-1.1", {}});
  fake.onPath("GET", "/creds", AwsAnswer::json(std::string("not json ") + kSecret + " " + kToken));

  struct Case {
    const char* name;
    Vars extra;  // on top of the fake session's environment
    bool useSTS;
  };
  const std::string urlPassword = "Url-Pa55word";
  // The password sits in the URL's user part and port 9 is closed, so the call fails to connect
  // and the error must not echo the full URL.
  const std::string secretInUrl = "http://operator:" + urlPassword + "@127.0.0.1:9";
  const std::vector<Case> cases = {
      {"error answer", {}, true},
      {"server error after retries", {}, false},
      {"unreachable endpoint whose URL carries a password", {{"AWS_ENDPOINT_URL", secretInUrl}}, true},
      {"no region", {{"AWS_REGION", ""}}, true},
      {"partial keys in the environment",
       {{"AWS_SECRET_ACCESS_KEY", ""}, {"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake.url() + "/creds"},
        {"AWS_CONTAINER_AUTHORIZATION_TOKEN", kToken}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SleepLog sleeps;
    Session session = fakeSession(fake.url(), sleeps, c.extra);
    // Every case is built to fail, so the text is the error of the STS or StopTask call. In the
    // partial-keys case, credential lookup goes to /creds, whose answer contains the secret and
    // token.
    std::string text = c.useSTS ? STS(session).callerAccount().error().message
                                : ECS(session).stopTask("c", "t").error().message;
    // A non-empty text keeps the three searches below from passing on nothing.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_EQ(text.find(urlPassword), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qx::aws
