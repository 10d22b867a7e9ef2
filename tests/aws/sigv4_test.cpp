// Request signing checked step by step against the published SigV4 test
// suite: for every case folder, the canonical request, the string to sign,
// the signature and the Authorization header must match exactly.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aws/sigv4.h"

namespace qx::aws {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> suiteDir() {
  std::vector<fs::path> candidates;
  if (const char* src = std::getenv("QX_TEST_SOURCE_DIR"); src && *src)
    candidates.push_back(fs::path(src) / ".." / "shared" / "data" / "aws-sigv4-test-suite");
  // This file lives in <repo>/tests/aws/.
  candidates.push_back(fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "data" /
                       "aws-sigv4-test-suite");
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
  if (!dir) GTEST_SKIP() << "SigV4 test suite not found";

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

}  // namespace
}  // namespace qx::aws
