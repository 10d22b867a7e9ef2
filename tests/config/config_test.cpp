#include "config/config.h"

#include <gtest/gtest.h>

namespace qx::config {
namespace {

TEST(ConfigTest, EveryKeyDerivesItsVariableName) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"dbServiceAddr", "DB_SERVICE_ADDR"},
      {"dynamoServiceAddr", "DYNAMO_SERVICE_ADDR"},
      {"taskRunnerAddr", "TASK_RUNNER_ADDR"},
      {"archivesServiceAddr", "ARCHIVES_SERVICE_ADDR"},
      {"ecsStateServiceAddr", "ECS_STATE_SERVICE_ADDR"},
      {"schemaServiceAddr", "SCHEMA_SERVICE_ADDR"},
      {"secretServiceAddr", "SECRET_SERVICE_ADDR"},
      {"pingServiceAddr", "PING_SERVICE_ADDR"},
      {"nsqLookupAddr", "NSQ_LOOKUP_ADDR"},
      {"warehouseQAServiceAddr", "WAREHOUSE_QA_SERVICE_ADDR"},
      {"featureFlagServiceAddr", "FEATURE_FLAG_SERVICE_ADDR"},
      {"userAgent", "USER_AGENT"},
      {"awsRegion", "AWS_REGION"},
      {"awsAccountID", "AWS_ACCOUNT_ID"},
  };
  ASSERT_EQ(keys().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys()[i].key, want[i].first);
    EXPECT_EQ(envName(want[i].first), want[i].second) << want[i].first;
  }
}

TEST(ConfigTest, NameDerivationRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPServer", "HTTP_SERVER"}, {"v2Addr", "V2_ADDR"},     {"a-b_c", "A_B_C"},
      {"already_snake", "ALREADY_SNAKE"}, {"ID", "ID"},          {"s3Bucket", "S3_BUCKET"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(envName(key), name) << key;
}

TEST(ConfigTest, LoadsPresentVariablesUnchangedAndKeepsDefaults) {
  Config c = load({"DB_SERVICE_ADDR=", "TASK_RUNNER_ADDR=  http://x/rpc ", "USER_AGENT", "warehouseQAServiceAddr=ignored",
                   "AWS_REGION=eu-west-1=x", "UNRELATED=1"});
  EXPECT_EQ(c.DBServiceAddr, "");
  EXPECT_EQ(c.TaskRunnerAddr, "  http://x/rpc ");
  EXPECT_EQ(c.UserAgent, "");
  EXPECT_EQ(c.WarehouseQAServiceAddr, defaults().WarehouseQAServiceAddr);
  EXPECT_EQ(c.AWSRegion, "eu-west-1=x");
  EXPECT_EQ(defaults().UserAgent, "quorvex");
  EXPECT_TRUE(defaults().NSQLookupAddr.ends_with(":4161"));
  EXPECT_TRUE(defaults().SchemaServiceAddr.ends_with("/rpc"));
}

}  // namespace
}  // namespace qx::config
