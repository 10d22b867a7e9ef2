// The default credential chain: its order, the shared files, the container
// and instance metadata endpoints (served by the loopback fake), the cache,
// and that no secret reaches an error text.
#include <gtest/gtest.h>

#include "aws/credentials.h"
#include "aws/session.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;

const std::string kNoProviders(kNoCredentialProviders);

std::string credentialDocument(const std::string& keyId, const std::string& secret, const std::string& token,
                               const std::string& expiration = "") {
  std::string doc = R"({"AccessKeyId":")" + keyId + R"(","SecretAccessKey":")" + secret + R"(","Token":")" + token +
                    "\"";
  if (!expiration.empty()) doc += R"(,"Expiration":")" + expiration + "\"";
  return doc + "}";
}

const char* kCredentialsFile =
    "# comment\n"
    "[default]\n"
    "aws_access_key_id = FILEKEY\n"
    "aws_secret_access_key = filesecret\n"
    "\n"
    "[other]\n"
    "aws_access_key_id=FILEOTHER\n"
    "aws_secret_access_key=othersecret\n"
    "aws_session_token=filetoken\n";

const char* kConfigFile =
    "[default]\n"
    "region = eu-west-1\n"
    "aws_access_key_id = CONFIGDEFAULT\n"
    "aws_secret_access_key = configsecret\n"
    "[profile cfgonly]\n"
    "s3 =\n"
    "  aws_access_key_id = NESTED\n"
    "aws_access_key_id = CONFIGKEY\n"
    "aws_secret_access_key = configsecret2\n";

TEST(CredentialChain, TakesTheFirstSourceThatHasKeys) {
  struct Case {
    const char* name;
    Vars env;
    std::string credentialsFile;  // written when not empty
    std::string configFile;       // written when not empty
    bool filesUnderHome;          // found through HOME instead of the file variables
    bool container;               // the container endpoint answers CONTAINERKEY
    std::string wantKeyId;        // empty: the chain fails
    std::string wantToken;
  };
  const std::vector<Case> cases = {
      {"environment before everything",
       {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SECRET_ACCESS_KEY", "envsecret"}, {"AWS_SESSION_TOKEN", "envtoken"}},
       kCredentialsFile, kConfigFile, false, true, "ENVKEY", "envtoken"},
      {"environment needs both keys",
       {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SESSION_TOKEN", "envtoken"}},
       kCredentialsFile, kConfigFile, false, true, "FILEKEY", ""},
      {"profile chosen by AWS_PROFILE", {{"AWS_PROFILE", "other"}}, kCredentialsFile, kConfigFile, false, false,
       "FILEOTHER", "filetoken"},
      {"config file profile when the credentials file lacks it", {{"AWS_PROFILE", "cfgonly"}}, kCredentialsFile,
       kConfigFile, false, false, "CONFIGKEY", ""},
      {"config file default section after a credentials profile without a secret", {},
       "[default]\naws_access_key_id = ONLYID\n", kConfigFile, false, false, "CONFIGDEFAULT", ""},
      {"files under HOME", {}, kCredentialsFile, kConfigFile, true, false, "FILEKEY", ""},
      {"container after the files", {{"AWS_PROFILE", "missing"}}, kCredentialsFile, kConfigFile, false, true,
       "CONTAINERKEY", "containertoken"},
      {"nothing anywhere", {}, "", "", false, false, "", ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    AwsServer fake;
    fake.onPath("GET", "/creds", AwsAnswer::json(credentialDocument("CONTAINERKEY", "containersecret", "containertoken")));

    Vars env = c.env;
    env["AWS_EC2_METADATA_DISABLED"] = "true";
    if (c.filesUnderHome) {
      env["HOME"] = dir.path().string();
      if (!c.credentialsFile.empty()) dir.write(".aws/credentials", c.credentialsFile);
      if (!c.configFile.empty()) dir.write(".aws/config", c.configFile);
    } else {
      env["AWS_SHARED_CREDENTIALS_FILE"] = (dir.path() / "credentials").string();
      env["AWS_CONFIG_FILE"] = (dir.path() / "config").string();
      if (!c.credentialsFile.empty()) dir.write("credentials", c.credentialsFile);
      if (!c.configFile.empty()) dir.write("config", c.configFile);
    }
    if (c.container) env["AWS_CONTAINER_CREDENTIALS_FULL_URI"] = fake.url() + "/creds";
    // The container endpoint stands by in every case; only the case that ends
    // there may ask it (checked below).
    if (c.wantKeyId != "CONTAINERKEY") fake.allowUnused();

    // Start-up runs the account lookups without threads only when this says
    // the chain is bound to come back empty.
    EXPECT_EQ(noCredentialSource(envOf(env)), c.wantKeyId.empty());
    auto creds = Session(envOf(env)).credentials();
    if (c.wantKeyId.empty()) {
      ASSERT_FALSE(creds);
      EXPECT_EQ(creds.error().message, kNoProviders);
      continue;
    }
    ASSERT_TRUE(creds) << creds.error().message;
    EXPECT_EQ(creds->accessKeyId, c.wantKeyId);
    if (c.wantKeyId != "CONTAINERKEY") EXPECT_TRUE(fake.requests().empty()) << "a later source was asked";
    EXPECT_EQ(creds->sessionToken, c.wantToken);
    EXPECT_FALSE(creds->secretAccessKey.empty());
    // Sources after the winner are not asked.
    if (c.wantKeyId != "CONTAINERKEY") {
      EXPECT_TRUE(fake.requests().empty());
    }
  }
}

TEST(CredentialChain, NoSourceOnlyWhenNothingCouldAnswer) {
  const Vars none = {{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"},
                     {"AWS_CONFIG_FILE", "/nonexistent/config"}};
  auto with = [&](Vars extra) {
    Vars env = none;
    for (auto& [k, v] : extra) env[k] = v;
    return envOf(env);
  };
  EXPECT_TRUE(noCredentialSource(with({{"AWS_EC2_METADATA_DISABLED", "TRUE"}})));
  // Sources that would be asked over the network count, answering or not.
  EXPECT_FALSE(noCredentialSource(with({})));
  EXPECT_FALSE(noCredentialSource(with({{"AWS_EC2_METADATA_DISABLED", "false"}})));
  EXPECT_FALSE(noCredentialSource(
      with({{"AWS_EC2_METADATA_DISABLED", "true"}, {"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/creds"}})));
  EXPECT_FALSE(noCredentialSource(
      with({{"AWS_EC2_METADATA_DISABLED", "true"}, {"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:9/c"}})));
}

TEST(CredentialChain, ContainerEndpoint) {
  struct Case {
    const char* name;
    bool relative;        // RELATIVE_URI against the container host, else FULL_URI
    bool loopbackHost;    // FULL_URI names 127.0.0.1 (else 0.0.0.0, which is not allowed for http)
    std::string document;
    bool wantKeys;
  };
  const std::vector<Case> cases = {
      {"full URI with its authorization token", false, true, credentialDocument("FULLKEY", kSecret, kToken), true},
      {"relative URI", true, true, credentialDocument("FULLKEY", kSecret, kToken), true},
      {"plain http to a host that is not loopback is refused", false, false,
       credentialDocument("FULLKEY", kSecret, kToken), false},
      {"document without a secret", false, true, R"({"AccessKeyId":"FULLKEY","Token":"x"})", false},
      {"document that is not JSON", false, true, std::string("<html>") + kSecret + "</html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.onPath("GET", "/v2/credentials/abc", AwsAnswer::json(c.document));
    std::string port = fake.url().substr(fake.url().rfind(':'));

    Vars env{{"AWS_EC2_METADATA_DISABLED", "true"}, {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-auth-token"}};
    SessionOptions options;
    if (c.relative) {
      env["AWS_CONTAINER_CREDENTIALS_RELATIVE_URI"] = "/v2/credentials/abc";
      options.containerCredentialsHost = fake.url();
    } else {
      env["AWS_CONTAINER_CREDENTIALS_FULL_URI"] =
          std::string("http://") + (c.loopbackHost ? "127.0.0.1" : "0.0.0.0") + port + "/v2/credentials/abc";
    }

    auto creds = Session(envOf(env), options).credentials();
    auto requests = fake.requests();
    if (!c.wantKeys) {
      ASSERT_FALSE(creds);
      EXPECT_EQ(creds.error().message, kNoProviders);
      if (!c.loopbackHost) {
        EXPECT_TRUE(requests.empty());
        fake.allowUnused();  // the refused endpoint is never asked
      }
      continue;
    }
    ASSERT_TRUE(creds) << creds.error().message;
    EXPECT_EQ(creds->accessKeyId, "FULLKEY");
    EXPECT_EQ(creds->secretAccessKey, kSecret);
    EXPECT_EQ(creds->sessionToken, kToken);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The token goes only to an endpoint the operator named in full.
    EXPECT_EQ(requests[0].header("Authorization"), c.relative ? "" : "container-auth-token");
  }
}

TEST(CredentialChain, InstanceMetadata) {
  struct Case {
    const char* name;
    const char* disabled;  // AWS_EC2_METADATA_DISABLED, or nullptr
    bool wantKeys;
  };
  const std::vector<Case> cases = {
      {"enabled", nullptr, true},
      {"enabled by another value", "false", true},
      {"disabled", "true", false},
      {"disabled in capitals", "TRUE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.onPath("PUT", "/latest/api/token", AwsAnswer::xml("imds-session-token"));
    fake.onPath("GET", "/latest/meta-data/iam/security-credentials/", AwsAnswer::xml("role-a\n"));
    fake.onPath("GET", "/latest/meta-data/iam/security-credentials/role-a",
                AwsAnswer::json(R"({"Code":"Success","AccessKeyId":"ROLEKEY","SecretAccessKey":"rolesecret",)"
                                R"("Token":"roletoken","Expiration":"2999-01-01T00:00:00Z"})"));
    Vars env{{"AWS_EC2_METADATA_SERVICE_ENDPOINT", fake.url() + "/"}};
    if (c.disabled) env["AWS_EC2_METADATA_DISABLED"] = c.disabled;

    auto creds = Session(envOf(env)).credentials();
    auto requests = fake.requests();
    if (!c.wantKeys) {
      ASSERT_FALSE(creds);
      EXPECT_EQ(creds.error().message, kNoProviders);
      EXPECT_TRUE(requests.empty()) << "no connection may be attempted";
      fake.allowUnused();
      continue;
    }
    ASSERT_TRUE(creds) << creds.error().message;
    EXPECT_EQ(creds->accessKeyId, "ROLEKEY");
    EXPECT_EQ(creds->sessionToken, "roletoken");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].header("X-aws-ec2-metadata-token-ttl-seconds"), "21600");
    for (size_t i : {1u, 2u}) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(requests[i].header("X-aws-ec2-metadata-token"), "imds-session-token");
    }
    EXPECT_EQ(requests[2].path, "/latest/meta-data/iam/security-credentials/role-a");
  }
}

TEST(CredentialChain, CachesUntilShortlyBeforeExpiry) {
  AwsServer fake;
  fake.onPath("GET", "/creds",
              {AwsAnswer::json(credentialDocument("FIRST", "s1", "t1", "2030-01-01T12:00:00Z")),
               AwsAnswer::json(credentialDocument("SECOND", "s2", "t2", "2030-01-01T13:00:00Z"))});
  // 2030-01-01T11:00:00Z, an hour before the first keys expire.
  auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::from_time_t(1893495600));
  SessionOptions options;
  options.clock = [now] { return *now; };
  Session session(envOf({{"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake.url() + "/creds"}}), options);
  EXPECT_TRUE(fake.requests().empty()) << "building a session sends nothing";

  EXPECT_EQ(session.credentials()->accessKeyId, "FIRST");
  *now += std::chrono::minutes(50);
  EXPECT_EQ(session.credentials()->accessKeyId, "FIRST");
  EXPECT_EQ(fake.requests().size(), 1u);

  *now += std::chrono::minutes(9) + std::chrono::seconds(30);  // 30 s before expiry
  EXPECT_EQ(session.credentials()->accessKeyId, "SECOND");
  // Copies of a session share the cache.
  Session copy = session;
  EXPECT_EQ(copy.credentials()->accessKeyId, "SECOND");
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(CredentialChain, ExpiryPastTheClockKeepsTheKeys) {
  // The clock ends in 2262: a later expiry must mean "still valid", not
  // overflow into the past and refetch on every call.
  for (const char* expiry : {"2999-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    SCOPED_TRACE(expiry);
    AwsServer fake;
    fake.onPath("GET", "/creds",
                {AwsAnswer::json(credentialDocument("FIRST", "s1", "t1", expiry)),
                 AwsAnswer::json(credentialDocument("SECOND", "s2", "t2", expiry))});
    Session session(envOf({{"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake.url() + "/creds"}}));
    EXPECT_EQ(session.credentials()->accessKeyId, "FIRST");
    EXPECT_EQ(session.credentials()->accessKeyId, "FIRST");
    EXPECT_EQ(fake.requests().size(), 1u);
    fake.allowUnused();  // SECOND is there for a refetch that must not happen
  }
}

}  // namespace
}  // namespace qx::aws
