// Region, endpoint and profile-file resolution, and the retry back-off.
#include <gtest/gtest.h>

#include "aws/endpoints.h"
#include "aws/profile_file.h"
#include "aws/region.h"
#include "aws/retry.h"
#include "aws/session.h"
#include "aws/url.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;

TEST(ProfileFile, ReadsSectionsLeniently) {
  auto f = parseProfileFile(
      "; comment\r\n"
      "[default]\r\n"
      "  Region = us-west-2  \r\n"
      "[profile  dev ]\n"
      "s3 =\n"
      "  region = nested-value\n"
      "region=eu-central-1\n"
      "not a key line\n"
      "[broken\n"
      "region = lost\n"
      "[dev]\n"
      "aws_access_key_id = a=b\n");
  ASSERT_NE(f.configProfile("default"), nullptr);
  EXPECT_EQ(f.configProfile("default")->at("region"), "us-west-2");  // keys in lower case, values trimmed
  ASSERT_NE(f.configProfile("dev"), nullptr);
  EXPECT_EQ(f.configProfile("dev")->at("region"), "eu-central-1");  // nested block skipped
  EXPECT_EQ(f.configProfile("dev")->count("s3"), 1u);
  ASSERT_NE(f.credentialsProfile("dev"), nullptr);
  EXPECT_EQ(f.credentialsProfile("dev")->at("aws_access_key_id"), "a=b");  // split at the first "="
  EXPECT_EQ(f.credentialsProfile("broken"), nullptr);
  EXPECT_EQ(f.configProfile("missing"), nullptr);
}

TEST(Region, ResolutionOrder) {
  TempDir dir;
  std::string config = dir.write("config", "[default]\nregion = from-default\n[profile p]\nregion = from-profile\n");
  struct Case {
    const char* name;
    Vars env;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"AWS_REGION first", {{"AWS_REGION", "r1"}, {"AWS_DEFAULT_REGION", "r2"}, {"AWS_CONFIG_FILE", config}}, "r1"},
      {"empty AWS_REGION is unset", {{"AWS_REGION", ""}, {"AWS_DEFAULT_REGION", "r2"}}, "r2"},
      {"config file default profile", {{"AWS_CONFIG_FILE", config}}, "from-default"},
      {"config file named profile", {{"AWS_CONFIG_FILE", config}, {"AWS_PROFILE", "p"}}, "from-profile"},
      {"profile without a region", {{"AWS_CONFIG_FILE", config}, {"AWS_PROFILE", "q"}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveRegion(envOf(c.env)), c.want);
  }

  auto missing = Session(envOf({})).region();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "MissingRegion: could not find region configuration");
  SessionOptions fixed;
  fixed.region = "us-west-2";
  EXPECT_EQ(Session(envOf({{"AWS_REGION", "r1"}}), fixed).region().value(), "us-west-2");
}

TEST(Endpoints, OverridesAndDefaults) {
  struct Case {
    const char* name;
    Vars env;
    const char* service;
    const char* region;
    Endpoint want;
  };
  const std::vector<Case> cases = {
      {"public endpoint", {}, "ecs", "eu-west-1", {"https://ecs.eu-west-1.amazonaws.com", false, false}},
      {"China partition", {}, "sts", "cn-north-1", {"https://sts.cn-north-1.amazonaws.com.cn", false, false}},
      {"public S3 addresses buckets by host", {}, "s3", "us-west-2", {"https://s3.us-west-2.amazonaws.com", false, false}},
      {"general override", {{"AWS_ENDPOINT_URL", "http://127.0.0.1:4566/"}}, "sts", "us-east-1",
       {"http://127.0.0.1:4566", true, false}},
      {"service override wins",
       {{"AWS_ENDPOINT_URL", "http://127.0.0.1:1"}, {"AWS_ENDPOINT_URL_DYNAMODB", "http://127.0.0.1:2"}},
       "dynamodb", "us-east-1", {"http://127.0.0.1:2", true, false}},
      {"another service's override does not apply",
       {{"AWS_ENDPOINT_URL", "http://127.0.0.1:1"}, {"AWS_ENDPOINT_URL_ECS", "http://127.0.0.1:2"}}, "sts",
       "us-east-1", {"http://127.0.0.1:1", true, false}},
      {"S3 override uses path style", {{"AWS_ENDPOINT_URL_S3", "http://127.0.0.1:3"}}, "s3", "us-east-1",
       {"http://127.0.0.1:3", true, true}},
      {"empty override is unset", {{"AWS_ENDPOINT_URL_ECS", ""}}, "ecs", "us-east-1",
       {"https://ecs.us-east-1.amazonaws.com", false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint e = resolveEndpoint(envOf(c.env), c.service, c.region);
    EXPECT_EQ(e.url, c.want.url);
    EXPECT_EQ(e.overridden, c.want.overridden);
    EXPECT_EQ(e.s3PathStyle, c.want.s3PathStyle);
  }
}

TEST(Url, HostHeaderAndParts) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    const char* query;
  };
  const std::vector<Case> cases = {
      {"https://ecs.us-east-1.amazonaws.com", "ecs.us-east-1.amazonaws.com", "/", ""},
      {"https://host:443/a/b?x=1&y", "host", "/a/b", "x=1&y"},
      {"http://host:80/", "host", "/", ""},
      {"http://user:pass@127.0.0.1:4566/base/?q#frag", "127.0.0.1:4566", "/base/", "q"},
      {"http://[::1]:8080/", "[::1]:8080", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = parseUrl(c.url);
    ASSERT_TRUE(u) << u.error().message;
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->query, c.query);
  }
  for (const char* bad : {"127.0.0.1:4566", "ftp://host/", "http:///path"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseUrl(bad));
  }
}

TEST(Retry, BackoffGrowsWithJitterAndCap) {
  using std::chrono::milliseconds;
  struct Case {
    int retry;
    bool throttled;
    double random;
    milliseconds want;
  };
  const std::vector<Case> cases = {
      {0, false, 0.0, milliseconds(30)},   {0, false, 0.999, milliseconds(59)}, {2, false, 0.0, milliseconds(120)},
      {0, true, 0.0, milliseconds(500)},   {1, true, 0.5, milliseconds(1500)},  {10, true, 0.9, milliseconds(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "retry " << c.retry << " throttled " << c.throttled << " random " << c.random);
    EXPECT_EQ(backoffDelay(c.retry, c.throttled, c.random), c.want);
  }
}

}  // namespace
}  // namespace qx::aws
