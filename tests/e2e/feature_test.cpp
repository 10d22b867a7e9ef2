// The feature group run as operators run it: a ruleset change leaves two
// background refreshes running, and the process still ends at once and
// cleanly.
#include <gtest/gtest.h>

#include "e2e/process.h"
#include "fakes/jsonrpc2_server.h"

namespace qx::e2e {
namespace {

using nlohmann::json;

TEST(FeatureE2ETest, QAEndsTheProcessWithRefreshesRunning) {
  fakes::JsonRpc2Server ff;
  ff.onResult("FeatureFlag.GetAllRulesets", {{"warehouse-qa", {{"Type", "Percent"}, {"Rules", 0}}}});
  ff.onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-1", "low"}});
  ff.onResult("FeatureFlag.DefineRulesets", true);
  auto r = runProcess({"feature", "qa", "--none"}, testEnvironment({{"FEATURE_FLAG_SERVICE_ADDR", ff.url()}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "warehouse qa feature flag updated\n");
  EXPECT_EQ(ff.callCount("FeatureFlag.DefineRulesets"), 2u);
  EXPECT_EQ(ff.requests("FeatureFlag.GetAllRulesets").at(0).header("User-Agent"), "quorvex");
}

TEST(FeatureE2ETest, ABadFeatureFlagServiceFailsTheCommand) {
  fakes::JsonRpc2Server ff;
  ff.onResult("FeatureFlag.GetAllRulesets", json::object());
  auto r = runProcess({"feature", "gdpr-bigquery-batch", "--none"},
                      testEnvironment({{"FEATURE_FLAG_SERVICE_ADDR", ff.url()}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: unable to set feature flag rulesets: got zero rulesets and no error from api\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ff.callCount("FeatureFlag.DefineRulesets"), 0u);
}

}  // namespace
}  // namespace qx::e2e
