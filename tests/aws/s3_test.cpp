// S3 GetObject against the loopback fake: the signed path-style request, the
// body as sent (binary and large), and the error answers of S3 and of
// things that are not S3.
#include <gtest/gtest.h>

#include "aws/s3.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;

// Builds an S3-style XML error whose RequestId is S3REQ. A text ending in S3REQ shows the id was
// read from the body; texts ending in req-1 show it came from the fake because no body could be
// read.
AwsAnswer s3Error(int status, const std::string& code, const std::string& message) {
  return AwsAnswer::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" +
                            message + "</Message><RequestId>S3REQ</RequestId><HostId>h</HostId></Error>",
                        status);
}

TEST(S3, GetObjectAnswers) {
  // The explicit length of 31 keeps the leading NUL byte; built from the literal alone, the string
  // would end before it.
  const std::string binary("\x00\x01\xfe\xff{\"type\":\"service_account\"}\n", 31);
  struct Case {
    const char* name;
    std::string path;  // where the fake serves the answer
    AwsAnswer answer;
    std::string wantBody;
    std::string wantError;  // empty: success
  };
  const std::vector<Case> cases = {
      {"binary object", "/secrets/warehouses/bqcli", AwsAnswer{200, binary, "binary/octet-stream", {}}, binary, ""},
      {"empty object", "/secrets/warehouses/bqcli", AwsAnswer{200, "", "binary/octet-stream", {}}, "", ""},
      {"missing key", "/secrets/warehouses/bqcli", s3Error(404, "NoSuchKey", "The specified key does not exist."), "",
       "NoSuchKey: The specified key does not exist.\n\tstatus code: 404, request id: S3REQ"},
      {"missing bucket", "/secrets/warehouses/bqcli",
       s3Error(404, "NoSuchBucket", "The specified bucket does not exist"), "",
       "NoSuchBucket: The specified bucket does not exist\n\tstatus code: 404, request id: S3REQ"},
      {"HTML refusal", "/secrets/warehouses/bqcli", AwsAnswer{403, "<html><p>denied</html>", "text/html", {}}, "",
       "UnknownError: unable to read the service's error answer\n\tstatus code: 403, request id: req-1"},
      {"nothing there", "/elsewhere", AwsAnswer::json("{}"), "",
       "UnknownError: unable to read the service's error answer\n\tstatus code: 404, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.onPath("GET", c.path, c.answer);
    // An answer served elsewhere leaves the object's own path to the fake's 404.
    if (c.path != "/secrets/warehouses/bqcli") fake.allowUnused();
    SleepLog sleeps;
    auto body = S3(fakeSession(fake.url(), sleeps)).getObject("secrets", "warehouses/bqcli");

    auto requests = fake.requests();
    // One request in every case: the 404 and 403 answers are not retried.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/secrets/warehouses/bqcli");
    // GetObject sends no body, so the payload hash header has one fixed value. The header list
    // below shows it is signed along with host, date and session token; unlike the ECS calls, no
    // content type is signed.
    EXPECT_EQ(requests[0].header("X-Amz-Content-Sha256"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(requests[0].header("Authorization")
                    .starts_with(std::string("AWS4-HMAC-SHA256 Credential=") + kKeyId +
                                 "/20300101/us-east-1/s3/aws4_request, "
                                 "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "))
        << requests[0].header("Authorization");
    if (c.wantError.empty()) {
      ASSERT_TRUE(body) << body.error().message;
      // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing binary bodies.
      EXPECT_TRUE(*body == c.wantBody);
    } else {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().message, c.wantError);
    }
  }
}

TEST(S3, LargeObjectComesWhole) {
  // 50u << 20 is 52,428,800 bytes; the NUL at 12345 and the final 'y' catch a body cut at a NUL
  // byte or short of its end.
  std::string big(50u << 20, 'x');
  big[12345] = '\0';
  big.back() = 'y';
  AwsServer fake;
  fake.onPath("GET", "/secrets/big", AwsAnswer{200, big, "binary/octet-stream", {}});
  SleepLog sleeps;
  auto body = S3(fakeSession(fake.url(), sleeps)).getObject("secrets", "big");
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(body->size(), big.size());
  EXPECT_TRUE(*body == big);
}

TEST(S3, KeysAreEncodedOnceAndServerErrorsRetried) {
  AwsServer fake;
  // The key "dir//a b/./c+d" must arrive as dir//a%20b/./c%2Bd. Blank and "+" are percent-encoded
  // once, with no second pass turning "%" into %25, and doubled slashes and "." segments are kept.
  // The first answer is a 503, which is retried.
  fake.onPath("GET", "/b/dir//a%20b/./c%2Bd", {s3Error(503, "SlowDown", "Reduce your request rate."),
                                              AwsAnswer{200, "ok", "text/plain", {}}});
  SleepLog sleeps;
  auto body = S3(fakeSession(fake.url(), sleeps)).getObject("b", "dir//a b/./c+d");
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, "ok");
  EXPECT_EQ(fake.requests().size(), 2u);
  // One retry means exactly one recorded wait.
  ASSERT_EQ(sleeps.delays->size(), 1u);
}

}  // namespace
}  // namespace qx::aws
