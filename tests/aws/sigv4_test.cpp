// Request signing checked step by step against the published SigV4 test
// suite: for every case folder, the canonical request, the string to sign,
// the signature and the Authorization header must match exactly.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aws/protocols.h"
#include "aws/s3.h"
#include "aws/sigv4.h"

namespace qx::aws {
namespace {

namespace fs = std::filesystem;

// The AWS SigV4 test suite (Apache License 2.0, see its LICENSE) is kept
// with the tests, in tests/data/.
std::optional<fs::path> suiteDir() {
  std::vector<fs::path> candidates;
  if (const char* src = std::getenv("QX_TEST_SOURCE_DIR"); src && *src)
    candidates.push_back(fs::path(src) / "tests" / "data" / "aws-sigv4-test-suite");
  // This file lives in <repo>/tests/aws/.
  candidates.push_back(fs::path(__FILE__).parent_path() / ".." / "data" / "aws-sigv4-test-suite");
  for (const auto& c : candidates)
    if (fs::is_directory(c)) return c;
  return std::nullopt;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct SuiteRequest {
  SignableRequest request;
  std::string body;
};

// request.txt: "METHOD target HTTP/1.1", header lines (a line starting with
// white space continues the previous header), a blank line, the body.
SuiteRequest parseRequest(const std::string& text) {
  SuiteRequest out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto sp = line.find(' ');
  auto proto = line.rfind(" HTTP/");
  out.request.method = line.substr(0, sp);
  std::string target = line.substr(sp + 1, proto - sp - 1);
  auto q = target.find('?');
  out.request.path = target.substr(0, q);
  if (q != std::string::npos) out.request.query = target.substr(q + 1);

  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !out.request.headers.empty()) {
      out.request.headers.back().value += "\n" + line;
      continue;
    }
    auto colon = line.find(':');
    out.request.headers.push_back({line.substr(0, colon), line.substr(colon + 1)});
  }
  std::ostringstream body;
  body << in.rdbuf();
  out.body = body.str();
  return out;
}

std::chrono::system_clock::time_point parseTimestamp(const std::string& s) {
  std::tm tm{};
  sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string authorizationLine(const std::string& signedRequest) {
  std::istringstream in(signedRequest);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("Authorization:")) return chomp(line.substr(14));
  return {};
}

TEST(SigV4, MatchesEveryCaseOfTheTestSuite) {
  auto dir = suiteDir();
  ASSERT_TRUE(dir) << "SigV4 test suite not found under tests/data";

  int cases = 0;
  for (const auto& entry : fs::directory_iterator(*dir)) {
    if (!entry.is_directory()) continue;
    const fs::path& d = entry.path();
    SCOPED_TRACE(d.filename().string());
    ++cases;

    auto ctx = nlohmann::json::parse(readFile(d / "context.json"));
    Credentials creds{ctx["credentials"]["access_key_id"], ctx["credentials"]["secret_access_key"],
                      ctx["credentials"].value("token", ""), std::nullopt};
    SigningContext sc;
    sc.region = ctx["region"];
    sc.service = ctx["service"];
    sc.time = parseTimestamp(ctx["timestamp"]);
    sc.options.normalizePath = ctx.value("normalize", true);
    sc.options.contentSha256Header = ctx.value("sign_body", false);
    sc.options.signSessionToken = !ctx.value("omit_session_token", false);

    SuiteRequest req = parseRequest(readFile(d / "request.txt"));
    req.request.body = req.body;
    Signature sig = sign(req.request, creds, sc);

    EXPECT_EQ(sig.canonicalRequest, chomp(readFile(d / "header-canonical-request.txt")));
    EXPECT_EQ(sig.stringToSign, chomp(readFile(d / "header-string-to-sign.txt")));
    EXPECT_EQ(sig.signature, chomp(readFile(d / "header-signature.txt")));
    EXPECT_EQ(sig.authorization, authorizationLine(readFile(d / "header-signed-request.txt")));

    // The token travels with the request whether or not it is signed.
    bool tokenSent = std::ranges::any_of(req.request.headers, [&](const http::Header& h) {
      return h.name == "X-Amz-Security-Token" && h.value == creds.sessionToken;
    });
    EXPECT_EQ(tokenSent, !creds.sessionToken.empty());
  }
  EXPECT_GT(cases, 30);
}

// Requests of the services the suite does not cover, built the way the
// DynamoDB and S3 clients build them; the expected texts come from an
// independent signer (botocore's SigV4Auth and S3SigV4Auth) at the suite's
// time and keys, with a session token.
TEST(SigV4, DynamoDBAndS3RequestsMatchAnIndependentSigner) {
  const Credentials creds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "SESSIONTOKENEXAMPLE",
                          std::nullopt};
  const auto time = parseTimestamp("2015-08-30T12:36:00Z");
  const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

  struct Case {
    std::string name;
    std::string region;
    ServiceRequest request;
    std::string endpointHost;  // the Host header is the request's host prefix and this
    std::string wantCanonical;
    std::string wantSignature;
  };

  ServiceRequest getItem;
  getItem.service = "dynamodb";
  getItem.headers = {{"Content-Type", std::string(kDynamoDBService.contentType)},
                     {"X-Amz-Target", std::string(kDynamoDBService.targetPrefix) + ".GetItem"}};
  getItem.body = R"({"TableName":"objects","Key":{"__telvane_internal_id":{"S":"p1::project::users::59574a6a"}}})";

  const Endpoint publicS3{"https://s3.us-west-2.amazonaws.com", false, false};
  const Endpoint localS3{"http://127.0.0.1:4566", true, true};

  const std::vector<Case> cases = {
      {"dynamodb GetItem", "us-east-1", getItem, "dynamodb.us-east-1.amazonaws.com",
       "POST\n/\n\ncontent-type:application/x-amz-json-1.0\nhost:dynamodb.us-east-1.amazonaws.com\n"
       "x-amz-date:20150830T123600Z\nx-amz-security-token:SESSIONTOKENEXAMPLE\n"
       "x-amz-target:DynamoDB_20120810.GetItem\n\n"
       "content-type;host;x-amz-date;x-amz-security-token;x-amz-target\n"
       "a62a613cb510d04b9a6c2a692ccbad46ac2a89149b037e0dd5b80f79b9745427",
       "d9cb50087d7862c3f8a69dc3d414b10e1a1395202d5822b676c004b19b85e840"},
      {"s3 GetObject, bucket in the host", "us-west-2",
       getObjectRequest("telvanelabs-high-load-secrets-production", "warehouses/bqcli", publicS3),
       "s3.us-west-2.amazonaws.com",
       "GET\n/warehouses/bqcli\n\nhost:telvanelabs-high-load-secrets-production.s3.us-west-2.amazonaws.com\n"
       "x-amz-content-sha256:" + emptyHash + "\nx-amz-date:20150830T123600Z\n"
       "x-amz-security-token:SESSIONTOKENEXAMPLE\n\nhost;x-amz-content-sha256;x-amz-date;x-amz-security-token\n" +
           emptyHash,
       "0211115c85a68f11a177fc8f570a44e7049845650dc1848ac0df0ffe4bbc8094"},
      // A key with doubled slashes, "." segments, blanks and "+": encoded
      // once and signed as sent, never normalised.
      {"s3 GetObject, bucket in the path", "us-west-2", getObjectRequest("my.bucket", "dir//a b/./c+d", localS3),
       "127.0.0.1:4566",
       "GET\n/my.bucket/dir//a%20b/./c%2Bd\n\nhost:127.0.0.1:4566\nx-amz-content-sha256:" + emptyHash +
           "\nx-amz-date:20150830T123600Z\nx-amz-security-token:SESSIONTOKENEXAMPLE\n\n"
           "host;x-amz-content-sha256;x-amz-date;x-amz-security-token\n" + emptyHash,
       "5dd41880edb6c07cc1fae0603ae5f04ff6d75d3cfe2b00c9de7c4e2e0bfcba85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignableRequest req{c.request.method, c.request.path, c.request.query, c.request.headers, c.request.body};
    req.headers.insert(req.headers.begin(), {"Host", c.request.hostPrefix + c.endpointHost});
    Signature sig = sign(req, creds, SigningContext{c.region, c.request.service, time, c.request.signing});
    EXPECT_EQ(sig.canonicalRequest, c.wantCanonical);
    EXPECT_EQ(sig.signature, c.wantSignature);
  }
}

}  // namespace
}  // namespace qx::aws
