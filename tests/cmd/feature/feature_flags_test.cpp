// The feature group's ruleset commands, qa and gdpr-bigquery-batch, against a
// database fake and a feature-flag fake.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/feature/feature.h"
#include "cmd/feature/feature_line.h"
#include "dal/dal.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc2_server.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using nlohmann::json;

// The ruleset a feature gets when it is off: a Percent ruleset whose rules are 0. The fake serves
// it as an existing ruleset, and the cases expect it whenever every percent of a feature comes out
// as zero.
const json kOff = {{"Type", "Percent"}, {"Rules", 0}};

// Builds the expected GroupPercent ruleset: default 0, plus one fraction per key. The keys are the
// tiers high, low and medium for the tier feature, or workspace IDs for the workspace features.
json group(json percents) {
  return {{"Type", "GroupPercent"}, {"Rules", {{"DefaultPercent", 0}, {"Percents", std::move(percents)}}}};
}

// A database fake with the workspaces acme (ws-1) and beta (ws-2), and a
// feature-flag fake holding one ruleset and one tier.
struct Services {
  fakes::JsonRpcServer db;
  fakes::JsonRpc2Server ff;
  fakes::Streams s;
  // The command runner. Its DAL points at the database fake and it writes to the captured streams,
  // so each test reads the output from s.
  cmd::Runner r;

  // serveFlags false: the feature-flag fake answers nothing until scripted.
  explicit Services(bool serveFlags = true) : r{fakes::makeDal(db.url()), &s.io} {
    // makeDal only knows the database URL, so the feature-flag calls are pointed at the JSON-RPC 2
    // fake here.
    r.dal->FeatureFlagsAddr = ff.url();
    fakes::serveDatabase(db, {}, {fakes::workspace("ws-1", "acme"), fakes::workspace("ws-2", "beta")});
    if (!serveFlags) return;
    // A successful run needs three answers: the two fetches a fresh client makes (rulesets, then
    // workspace tiers), then the defines. The served ruleset map is kept non-empty because an
    // empty one is refused (see the "no rulesets" failure).
    ff.serveResult("FeatureFlag.GetAllRulesets", {{"other", kOff}});
    ff.serveResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-1", "high"}});
    ff.serveResult("FeatureFlag.DefineRulesets", json::object());
  }

  // Runs `feature <args>` through a root command, as the binary does.
  Result<void> run(const std::vector<std::string>& args) { return fakes::runFeature(r, s.io, args); }

  // Every ruleset defined, by feature; each call defines exactly one.
  json defined() const {
    json out = json::object();
    for (const auto& req : ff.requests("FeatureFlag.DefineRulesets")) {
      EXPECT_EQ(req.params.size(), 1u) << req.body;
      out.update(req.params);
    }
    return out;
  }
};

TEST(FeatureFlagsTest, RulesetsDefined) {
  struct Case {
    std::vector<std::string> args;
    json want;
    // The number of Workspace.GetOne calls on the database fake. It is non-zero only for -W.
    size_t wantLookups = 0;  // workspaces looked up
  };
  // Tier flags are 0 to 100 and become fractions. For example, --low 10 gives low 0.1 and the
  // other tiers 0, and --high 150 is clamped to 1. In --low -5 the negative value becomes 0, and
  // since every tier is then zero the case expects the off ruleset. The -W slugs resolve to
  // workspace IDs (acme to ws-1, beta to ws-2), each at 1, and -W and --workspace add up.
  const Case cases[] = {
      {{"qa", "--none"}, {{"warehouse-qa", kOff}, {"warehouse-qa-workspaces", kOff}}},
      {{"qa", "--low", "10"},
       {{"warehouse-qa", group({{"high", 0}, {"low", 0.1}, {"medium", 0}})}, {"warehouse-qa-workspaces", kOff}}},
      {{"qa", "--low", "1", "--medium", "29", "--high", "150"},
       {{"warehouse-qa", group({{"high", 1}, {"low", 0.01}, {"medium", 0.29}})}, {"warehouse-qa-workspaces", kOff}}},
      {{"qa", "--low", "-5"}, {{"warehouse-qa", kOff}, {"warehouse-qa-workspaces", kOff}}},
      {{"qa", "-W", "acme,beta"},
       {{"warehouse-qa", kOff}, {"warehouse-qa-workspaces", group({{"ws-1", 1}, {"ws-2", 1}})}},
       2},
      {{"qa", "-W", "beta", "--workspace", "acme", "--medium", "50"},
       {{"warehouse-qa", group({{"high", 0}, {"low", 0}, {"medium", 0.5}})},
        {"warehouse-qa-workspaces", group({{"ws-1", 1}, {"ws-2", 1}})}},
       2},
      // --none turns both off, whatever else is given.
      {{"qa", "--none", "-W", "acme", "--high", "100"}, {{"warehouse-qa", kOff}, {"warehouse-qa-workspaces", kOff}}},
      {{"gdpr-bigquery-batch", "--none"}, {{"warehousemgr-bigquery-batch", kOff}}},
      {{"gdpr-bigquery-batch", "-W", "acme"}, {{"warehousemgr-bigquery-batch", group({{"ws-1", 1}})}}, 1},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // A fresh set of fakes per case, so request IDs start again at 1 and call counts start at
    // zero.
    Services svc;
    auto result = svc.run(c.args);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(svc.s.out.str(), "warehouse qa feature flag updated\n");
    EXPECT_EQ(svc.defined(), c.want);
    // Two fetches of a fresh client come first, then one call per feature.
    const auto reqs = svc.ff.requests();
    // Request IDs are the strings "1", "2", … in sending order, across both fetches and the
    // defines.
    for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].id, std::to_string(i + 1));
    // qa defines two features, so 2 + 2 = 4 requests. gdpr-bigquery-batch defines one, so 3.
    EXPECT_EQ(reqs.size(), 2 + c.want.size());
    // Workspaces are looked up only when they decide something.
    EXPECT_EQ(svc.db.callCount("Workspace.GetOne"), c.wantLookups);
  }
}

// Checks the exact bytes on the wire. The tiers appear in key order (high, low, medium), 33
// becomes 0.33, and the two defines carry IDs "3" and "4" after the two fetches.
TEST(FeatureFlagsTest, RulesetsWrittenExactly) {
  Services svc;
  ASSERT_TRUE(svc.run({"qa", "--high", "33"}));
  const auto defs = svc.ff.requests("FeatureFlag.DefineRulesets");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].body,
            R"({"jsonrpc":"2.0","method":"FeatureFlag.DefineRulesets","params":{"warehouse-qa":{"Type":"GroupPercent",)"
            R"("Rules":{"DefaultPercent":0,"Percents":{"high":0.33,"low":0,"medium":0}}}},"id":"3"})");
  EXPECT_EQ(defs[1].body,
            R"({"jsonrpc":"2.0","method":"FeatureFlag.DefineRulesets","params":{"warehouse-qa-workspaces":)"
            R"({"Type":"Percent","Rules":0}},"id":"4"})");
  EXPECT_EQ(defs[0].header("User-Agent"), "quorvex");
}

// percent(value, lo, hi) maps value within [lo, hi] to a fraction rounded to two decimals and
// clamps it to 0..1. For example, -1 gives 0, 150 gives 1, and 15 in [10, 20] gives 5/10 = 0.5.
TEST(FeatureFlagsTest, Percent) {
  struct Case {
    double value, want;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 0.01}, {29, 0.29}, {57, 0.57}, {99, 0.99}, {100, 1}, {150, 1}};
  for (const auto& c : cases) EXPECT_EQ(cmd::feature::percent(c.value, 0, 100), c.want) << c.value;
  // Halves go away from zero at the second decimal.
  EXPECT_EQ(cmd::feature::percent(0.5, 0, 200), 0.0);   // 0.0025 -> 0
  EXPECT_EQ(cmd::feature::percent(1, 0, 200), 0.01);    // 0.005 -> 0.01
  EXPECT_EQ(cmd::feature::percent(15, 10, 20), 0.5);
}

TEST(FeatureFlagsTest, Failures) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(Services&)> script;
    std::string want;  // the message, or its start when it ends with ": "
    // Defines sent before the failure; only the null-define case reaches one.
    size_t wantDefines = 0;
  };
  const std::vector<Case> cases = {
      {"qa without configuration", {"qa"}, nullptr, "no configuration specified"},
      {"gdpr without strategy", {"gdpr-bigquery-batch"}, nullptr, "not sure what strategy to use"},
      {"unknown second workspace", {"qa", "-W", "acme,nope", "--low", "5"}, nullptr,
       "failed to get workspace nope: not found"},
      {"gdpr unknown workspace", {"gdpr-bigquery-batch", "-W", "nope"}, nullptr,
       "failed to get workspace nope: not found"},
      {"service down",
       {"qa", "--none"},
       [](Services& svc) { svc.r.dal->FeatureFlagsAddr = "http://127.0.0.1:9/rpc"; },
       "unable to set feature flag rulesets: sending request: "},
      {"html",
       {"qa", "--none"},
       [](Services& svc) {
         // onRaw answers this method with the given HTTP status, body and content type instead of
         // a JSON-RPC result.
         auto& ff = svc.ff; ff.onRaw("FeatureFlag.GetAllRulesets", 502, "<html>bad gateway</html>", "text/html"); },
       "unable to set feature flag rulesets: rpc: http://127.0.0.1:"},
      {"html 404",
       {"gdpr-bigquery-batch", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff; ff.onRaw("FeatureFlag.GetAllRulesets", 404, "<html/>", "text/html"); },
       "unable to set feature flag rulesets: rpc: bad content type (content-type=\"text/html\" url="},
      {"old version",
       {"qa", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff; ff.onRaw("FeatureFlag.GetAllRulesets", 200, R"({"jsonrpc":"1.0","result":{},"id":"1"})"); },
       R"(unable to set feature flag rulesets: rpc: jsonrpc version mismatch (server="1.0" client="2.0"))"},
      {"no rulesets",
       {"qa", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff;
         // An empty ruleset map with no error must fail the command, even though the tiers answer
         // normally.
         ff.onResult("FeatureFlag.GetAllRulesets", json::object());
         ff.onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-1", "high"}});
       },
       "unable to set feature flag rulesets: got zero rulesets and no error from api"},
      {"no tiers",
       {"gdpr-bigquery-batch", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff;
         ff.onResult("FeatureFlag.GetAllRulesets", {{"other", kOff}});
         // A JSON-RPC answer whose result is null surfaces as the -32000 "nil result" error.
         ff.onNullResult("FeatureFlag.GetAllWorkspaceTiers");
       },
       "unable to set feature flag rulesets: rpc: -32000 - nil result"},
      {"unknown ruleset type",
       {"qa", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff; ff.onResult("FeatureFlag.GetAllRulesets", {{"x", {{"Type", "Bits"}}}}); },
       R"(unable to set feature flag rulesets: unkown ruleset type "Bits" --- {"Type":"Bits"})"},
      {"null result of a define",
       {"qa", "--none"},
       [](Services& svc) {
         auto& ff = svc.ff;
         ff.onResult("FeatureFlag.GetAllRulesets", {{"other", kOff}});
         ff.onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-1", "high"}});
         // The first define gets a null result, so the command stops after one define instead of
         // sending both.
         ff.onNullResult("FeatureFlag.DefineRulesets");
       },
       "unable to set feature flag rulesets: rpc: -32000 - nil result", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted cases start with no feature-flag answers, so the script alone decides what the fake
    // says. Unscripted cases get the normal answers and fail on their arguments or workspaces.
    Services svc(/*serveFlags=*/c.script == nullptr);
    if (c.script) c.script(svc);
    svc.ff.allowUnused();  // a failure ends the command before its later calls
    auto result = svc.run(c.args);
    ASSERT_FALSE(result);
    // These messages go on with the fake's address or port, which changes from run to run, so only
    // their start is compared.
    if (c.want.ends_with(": ") || c.want.ends_with(":") || c.want.ends_with("url=")) {
      EXPECT_TRUE(result.error().message.starts_with(c.want)) << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.want);
    }
    EXPECT_EQ(svc.s.out.str(), "");
    // The first failed define ends it: the second feature is not sent.
    EXPECT_EQ(svc.ff.callCount("FeatureFlag.DefineRulesets"), c.wantDefines);
    // Argument checks and workspace lookups come before the feature-flag client's first fetch.
    // Cases failing there must leave the feature-flag fake untouched.
    if (c.name.find("workspace") != std::string::npos || c.name.find("without") != std::string::npos) {
      EXPECT_TRUE(svc.ff.requests().empty());
    }
  }
}

}  // namespace
}  // namespace qx
