#include "clients/featureflags/client.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/jsonrpc2_server.h"

namespace qx::featureflags {
namespace {

using fakes::Answer;
using nlohmann::json;

const json kRulesets = {{"warehouse-qa", {{"Type", "Percent"}, {"Rules", 1}}}};
const json kTiers = {{"ws-big", "high"}};

void serveTheCopy(fakes::JsonRpc2Server& svc) {
  svc.onResult("FeatureFlag.GetAllRulesets", kRulesets);
  svc.onResult("FeatureFlag.GetAllWorkspaceTiers", kTiers);
}

// Waits (without a time limit of its own: ctest bounds the test) until the
// service has seen n calls of method.
void waitForCalls(const fakes::JsonRpc2Server& svc, const char* method, size_t n) {
  while (svc.callCount(method) < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(FeatureFlagClientTest, NewFetchesThenDefinesWithTheThirdId) {
  fakes::JsonRpc2Server svc;
  serveTheCopy(svc);
  svc.onResult("FeatureFlag.DefineRulesets", true);
  auto client = Client::New(svc.url(), "quorvex");
  ASSERT_TRUE(client) << client.error().message;

  ASSERT_TRUE(client->DefineRuleset("warehouse-qa-workspaces",
                                    ruleset::GroupPercent{0, std::map<std::string, double>{{"ws-1", 1}}}));
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"jsonrpc":"2.0","method":"FeatureFlag.GetAllRulesets","params":"","id":"1"})");
  EXPECT_EQ(reqs[1].body, R"({"jsonrpc":"2.0","method":"FeatureFlag.GetAllWorkspaceTiers","params":"","id":"2"})");
  EXPECT_EQ(reqs[2].body,
            R"({"jsonrpc":"2.0","method":"FeatureFlag.DefineRulesets","params":{"warehouse-qa-workspaces":)"
            R"({"Type":"GroupPercent","Rules":{"DefaultPercent":0,"Percents":{"ws-1":1}}}},"id":"3"})");
  EXPECT_EQ(reqs[2].header("User-Agent"), "quorvex");

  // The copy answers from what was fetched and what was defined.
  EXPECT_TRUE(client->Enabled("warehouse-qa", "anyone"));
  // The random question takes the key as the group; the deterministic one
  // takes the workspace's tier, for which this ruleset has nothing.
  EXPECT_TRUE(client->Enabled("warehouse-qa-workspaces", "ws-1"));
  EXPECT_FALSE(client->Enabled("warehouse-qa-workspaces", "ws-2"));
  EXPECT_FALSE(client->EnabledDeterministic("warehouse-qa-workspaces", "ws-1"));
  EXPECT_FALSE(client->Enabled("unknown-feature", "ws-1"));
  EXPECT_EQ(client->WorkspaceTier("ws-big"), "high");
  EXPECT_EQ(client->WorkspaceTier("ws-new"), "low");
  client->close();
}

TEST(FeatureFlagClientTest, DeterministicQuestionsUseTheWorkspaceTier) {
  fakes::JsonRpc2Server svc;
  svc.onResult("FeatureFlag.GetAllRulesets",
               {{"f", {{"Type", "GroupPercent"}, {"Rules", {{"DefaultPercent", 0}, {"Percents", {{"low", 0.1}}}}}}}});
  // ws-371 falls in bucket 10, ws-258 in bucket 11.
  svc.onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-371", "medium"}});
  auto client = Client::New(svc.url(), "");
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_FALSE(client->EnabledDeterministic("f", "ws-371"));  // medium: the default 0
  EXPECT_FALSE(client->EnabledDeterministic("f", "ws-258"));  // low, bucket 11
  EXPECT_TRUE(client->EnabledDeterministic("f", "ws-82"));    // low, bucket 1
  client->close();
}

TEST(FeatureFlagClientTest, NewFailsWithoutAClient) {
  struct Case {
    std::string name;
    std::function<void(fakes::JsonRpc2Server&)> script;
    std::string want;  // the message, or its start when it ends with a blank or a quote
  };
  const Case cases[] = {
      {"no rulesets",
       [](auto& s) {
         s.onResult("FeatureFlag.GetAllRulesets", json::object());
         s.onResult("FeatureFlag.GetAllWorkspaceTiers", kTiers);
       },
       "got zero rulesets and no error from api"},
      {"no tiers",
       [](auto& s) {
         s.onResult("FeatureFlag.GetAllRulesets", kRulesets);
         s.onResult("FeatureFlag.GetAllWorkspaceTiers", json::object());
       },
       "got zero workspace tiers and no error from api"},
      {"unknown type",
       [](auto& s) { s.onResult("FeatureFlag.GetAllRulesets", {{"f", {{"Type", "Always"}, {"Rules", true}}}}); },
       R"(unkown ruleset type "Always" --- {"Rules":true,"Type":"Always"})"},
      {"null result", [](auto& s) { s.onNullResult("FeatureFlag.GetAllRulesets"); }, "rpc: -32000 - nil result"},
      {"html", [](auto& s) { s.onRaw("FeatureFlag.GetAllRulesets", 200, "<html/>", "text/html"); },
       "rpc: bad content type (content-type=\"text/html\" url=\""},
      {"version",
       [](auto& s) { s.onRaw("FeatureFlag.GetAllRulesets", 200, R"({"jsonrpc":"1.0","result":{},"id":"1"})"); },
       R"(rpc: jsonrpc version mismatch (server="1.0" client="2.0"))"},
      {"tiers not texts",
       [](auto& s) {
         s.onResult("FeatureFlag.GetAllRulesets", kRulesets);
         s.onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws", 3}});
       },
       "json: cannot unmarshal "},
      {"service error", [](auto& s) { s.onError("FeatureFlag.GetAllRulesets", {{"code", 3}, {"message", "no"}}); },
       "rpc: 3 - no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpc2Server svc;
    svc.allowUnused();  // a failed first call leaves the second one's answer unused
    c.script(svc);
    auto client = Client::New(svc.url(), "");
    ASSERT_FALSE(client);
    if (c.want.ends_with(" ") || c.want.ends_with("url=\"")) {
      EXPECT_TRUE(client.error().message.starts_with(c.want)) << client.error().message;
    } else {
      EXPECT_EQ(client.error().message, c.want);
    }
  }

  // Down, and too slow for the call's time limit.
  auto down = Client::New("http://127.0.0.1:9/rpc", "");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().message.starts_with("sending request: ")) << down.error().message;
  fakes::JsonRpc2Server slow;
  slow.onHandler("FeatureFlag.GetAllRulesets", [](const fakes::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return Answer::result(kRulesets);
  });
  auto late = Client::New(slow.url(), "", Options{.callTimeout = std::chrono::milliseconds(100)});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message.starts_with("sending request: ")) << late.error().message;
}

TEST(FeatureFlagClientTest, DefineFailuresLeaveTheCopy) {
  fakes::JsonRpc2Server svc;
  serveTheCopy(svc);
  svc.onNullResult("FeatureFlag.DefineRulesets").onError("FeatureFlag.DefineRulesets", "refused");
  auto client = Client::New(svc.url(), "");
  ASSERT_TRUE(client);
  auto r = client->DefineRuleset("warehouse-qa", ruleset::Percent{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "rpc: -32000 - nil result");
  r = client->DefineRuleset("warehouse-qa", ruleset::Percent{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "rpc: -1 - refused");
  EXPECT_TRUE(client->Enabled("warehouse-qa", "k"));  // still the fetched Percent 1
  client->close();
}

TEST(FeatureFlagClientTest, BackgroundRefreshes) {
  fakes::JsonRpc2Server svc;
  // Fetched at New, then by the refreshes: first a changed ruleset, then
  // failures that leave the copy as it was.
  svc.onResult("FeatureFlag.GetAllRulesets", kRulesets)
      .onResult("FeatureFlag.GetAllRulesets", {{"warehouse-qa", {{"Type", "Percent"}, {"Rules", 0}}}})
      .onResult("FeatureFlag.GetAllRulesets", json::object());
  svc.onResult("FeatureFlag.GetAllWorkspaceTiers", kTiers)
      .onResult("FeatureFlag.GetAllWorkspaceTiers", {{"ws-big", "medium"}})
      .onError("FeatureFlag.GetAllWorkspaceTiers", "tiers down");
  std::vector<std::chrono::nanoseconds> bounds;
  std::mutex mu;
  Options options{.rulesetsEvery = std::chrono::milliseconds(1),
                  .rulesetsJitter = std::chrono::seconds(3),
                  .tiersEvery = std::chrono::milliseconds(1),
                  .tiersJitter = std::chrono::seconds(180),
                  .random = [&](std::chrono::nanoseconds bound) {
                    std::lock_guard lock(mu);
                    bounds.push_back(bound);
                    return std::chrono::nanoseconds(0);
                  }};
  auto client = Client::New(svc.url(), "", options);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Enabled("warehouse-qa", "k"));
  waitForCalls(svc, "FeatureFlag.GetAllRulesets", 4);
  waitForCalls(svc, "FeatureFlag.GetAllWorkspaceTiers", 4);
  client->close();

  // The second fetch replaced the copy; the later failures did not.
  EXPECT_FALSE(client->Enabled("warehouse-qa", "k"));
  EXPECT_EQ(client->WorkspaceTier("ws-big"), "medium");
  // Failures wait on the queue, one at a time; later ones are dropped.
  auto e = client->takeError();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message == "got zero rulesets and no error from api" || e->message == "rpc: -1 - tiers down")
      << e->message;
  EXPECT_FALSE(client->takeError());
  // Each sleep asked for its own loop's extra.
  std::lock_guard lock(mu);
  for (auto b : bounds) EXPECT_TRUE(b == std::chrono::seconds(3) || b == std::chrono::seconds(180));
  const size_t calls = svc.requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(svc.requests().size(), calls);  // closed loops call no more
}

}  // namespace
}  // namespace qx::featureflags
