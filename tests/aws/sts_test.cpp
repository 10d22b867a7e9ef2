// STS GetCallerIdentity against the loopback fake: the query-protocol request,
// the XML answer and error answer, and failures before anything is sent.
#include <gtest/gtest.h>

#include "aws/sigv4.h"
#include "aws/sts.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;

// An element nested n levels deep: <x><x>...</x></x>.
std::string deepXml(size_t n) {
  std::string s;
  // Each level adds three bytes for "<x>" and four for "</x>", so seven per level; the
  // 300,000-level answers below reserve 2,100,000 bytes once instead of growing the string step by
  // step.
  s.reserve(n * 7);
  for (size_t i = 0; i < n; ++i) s += "<x>";
  for (size_t i = 0; i < n; ++i) s += "</x>";
  return s;
}

// Each case gets its own fake, which answers GetCallerIdentity with the case's answer, and a
// session signing at the fixed time; an empty wantError means the call must succeed and return
// wantAccount, which may itself be empty.
TEST(STS, CallerAccount) {
  struct Case {
    const char* name;
    AwsAnswer answer;
    std::string wantAccount;
    std::string wantError;
  };
  // Expected error texts join code and message, then a tab-indented line with status and request
  // id; where the error body carries no request id the expectation still ends in req-1, so that id
  // does not come from the body.
  const std::vector<Case> cases = {
      {"account", AwsAnswer::callerIdentity("123456789012"), "123456789012", ""},
      {"identity without an account",
       AwsAnswer::xml("<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>arn:aws:sts::x</Arn>"
                      "</GetCallerIdentityResult></GetCallerIdentityResponse>"),
       "", ""},
      {"error answer with its request id",
       AwsAnswer::xmlError(403, "AccessDenied", "User is not authorized to perform: sts:GetCallerIdentity", "sts-9"), "",
       "AccessDenied: User is not authorized to perform: sts:GetCallerIdentity\n\tstatus code: 403, request id: sts-9"},
      {"error answer without a request id in the body",
       AwsAnswer::xmlError(400, "InvalidClientTokenId", "The security token included in the request is invalid."), "",
       "InvalidClientTokenId: The security token included in the request is invalid.\n\tstatus code: 400, request id: "
       "req-1"},
      {"answer that is not XML", AwsAnswer::xml("{not xml"), "",
       "SerializationError: failed decoding Query response"},
      // A captive proxy's page, or any other document, is no identity.
      {"HTML page answered with 200",
       AwsAnswer::xml("<html><head><title>Sign in</title></head><body><p>Welcome</p></body></html>"), "",
       "SerializationError: failed decoding Query response"},
      {"XML answer of another call",
       AwsAnswer::xml("<GetSessionTokenResponse><GetSessionTokenResult/></GetSessionTokenResponse>"), "",
       "SerializationError: failed decoding Query response"},
      {"empty answer", AwsAnswer::xml(""), "", "SerializationError: failed decoding Query response"},
      // Nesting past the shared depth limit is refused before the document is built.
      {"answer nested too deep",
       AwsAnswer::xml("<GetCallerIdentityResponse><GetCallerIdentityResult><Account>1</Account>" + deepXml(300'000) +
                      "</GetCallerIdentityResult></GetCallerIdentityResponse>"),
       "", "SerializationError: failed decoding Query response"},
      {"error answer nested too deep", AwsAnswer::xml("<ErrorResponse>" + deepXml(300'000) + "</ErrorResponse>", 403),
       "", "UnknownError: unable to read the service's error answer\n\tstatus code: 403, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.on("GetCallerIdentity", c.answer);
    SleepLog sleeps;
    auto account = STS(fakeSession(fake.url(), sleeps)).callerAccount();
    if (c.wantError.empty()) {
      ASSERT_TRUE(account) << account.error().message;
      EXPECT_EQ(*account, c.wantAccount);
    } else {
      ASSERT_FALSE(account);
      EXPECT_EQ(account.error().message, c.wantError);
    }
    // Every case, error answers and undecodable answers included, expects exactly one request, so
    // none of these answers leads to a retry.
    EXPECT_EQ(fake.requests().size(), 1u);
  }
}

// The request as the fake received it: the query form, and a signature that
// verifies over the headers and body that actually travelled.
TEST(STS, SendsASignedQueryRequest) {
  AwsServer fake;
  fake.on("GetCallerIdentity", AwsAnswer::callerIdentity("1"));
  SleepLog sleeps;
  ASSERT_TRUE(STS(fakeSession(fake.url(), sleeps)).callerAccount());

  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/");
  EXPECT_EQ(r.body, "Action=GetCallerIdentity&Version=2011-06-15");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(r.header("Host"), fake.url().substr(std::string("http://").size()));
  EXPECT_EQ(r.header("X-Amz-Date"), "20300101T110000Z");
  EXPECT_EQ(r.header("X-Amz-Security-Token"), kToken);

  const std::string auth = r.header("Authorization");
  // The credential scope is key id, date, region, service and aws4_request; the signed headers are
  // listed lowercase, sorted and joined by semicolons.
  const std::string prefix = std::string("AWS4-HMAC-SHA256 Credential=") + kKeyId +
                             "/20300101/us-east-1/sts/aws4_request, "
                             "SignedHeaders=content-type;host;x-amz-date;x-amz-security-token, Signature=";
  ASSERT_TRUE(auth.starts_with(prefix)) << auth;

  // Re-signs the request as it arrived, with the same keys, region, service and clock; an equal
  // Authorization shows the signature covers exactly the method, path, headers and body the fake
  // received.
  SignableRequest received{r.method, r.path, "", {}, r.body};
  for (const char* name : {"Content-Type", "Host", "X-Amz-Date", "X-Amz-Security-Token"})
    received.headers.push_back({name, r.header(name)});
  Credentials creds{kKeyId, kSecret, kToken, std::nullopt};
  EXPECT_EQ(sign(received, creds, SigningContext{"us-east-1", "sts", fixedTime(), {}}).authorization, auth);
}

// Sessions here come straight from envOf, without fakeSession's clock or sleep hooks; each case
// lacks something the call needs, so it must fail before sending.
TEST(STS, FailuresBeforeSending) {
  AwsServer fake;
  fake.on("GetCallerIdentity", AwsAnswer::callerIdentity("1"));
  fake.allowUnused();  // the answer is there to catch a request that must not be sent
  struct Case {
    const char* name;
    Vars env;
    std::string wantError;
  };
  // The second case disables instance metadata, so the credential chain has nothing left to try
  // once the environment holds no keys.
  const std::vector<Case> cases = {
      {"no region", {{"AWS_ENDPOINT_URL", fake.url()}, {"AWS_ACCESS_KEY_ID", "K"}, {"AWS_SECRET_ACCESS_KEY", "S"}},
       "MissingRegion: could not find region configuration"},
      {"no credentials",
       {{"AWS_ENDPOINT_URL", fake.url()}, {"AWS_REGION", "us-east-1"}, {"AWS_EC2_METADATA_DISABLED", "true"}},
       "NoCredentialProviders: no valid providers in chain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto account = STS(Session(envOf(c.env))).callerAccount();
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message, c.wantError);
  }
  // One fake serves both cases, so a request sent by either would show up in this single check.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(STS, UnreachableEndpointIsRetriedThenReported) {
  SleepLog sleeps;
  // Port 9 on loopback: nothing listens there, and no unprivileged process can.
  auto account = STS(fakeSession("http://127.0.0.1:9", sleeps)).callerAccount();
  ASSERT_FALSE(account);
  // The message names the POST to the endpoint's root path; only its start is compared because the
  // cause that follows is not fixed.
  EXPECT_TRUE(account.error().message.starts_with("RequestError: send request failed\ncaused by: Post \"http://127.0.0.1:9/\""))
      << account.error().message;
  // Three back-offs were recorded in the log, none of them actually slept, so the failed send was
  // retried before being reported.
  EXPECT_EQ(sleeps.delays->size(), 3u);
}

}  // namespace
}  // namespace qx::aws
