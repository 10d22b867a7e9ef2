#include "clients/featureflags/ruleset.h"

#include <string>

#include <gtest/gtest.h>

#include "wire/json.h"
#include "wire/reader.h"

namespace qx::ruleset {
namespace {

using nlohmann::json;

// Keys and their buckets (the byte sum of the MD5 digest mod 100, plus 1),
// worked out with another MD5 implementation.
struct Bucketed {
  const char* key;
  int bucket;
};
constexpr Bucketed kKeys[] = {{"ws-82", 1}, {"ws-239", 9}, {"ws-371", 10}, {"ws-258", 11},
                              {"ws-169", 99}, {"ws-20", 100}, {"", 22}, {"ws-1", 65}};

TEST(RulesetTest, StringChecksum) {
  for (const auto& k : kKeys) EXPECT_EQ(stringChecksum(k.key, 100), k.bucket) << k.key;
  EXPECT_EQ(stringChecksum("ws-1", 1), 1);
  EXPECT_EQ(stringChecksum("ws-1", 0), 0);  // no bucket without a range
}

TEST(RulesetTest, DeterministicEvaluation) {
  const GroupPercent lowTier{0, std::map<std::string, double>{{"low", 0.1}}};
  struct Case {
    std::string name;
    Ruleset rule;
    std::string group;
    int lastOnBucket;  // keys of buckets up to this one are on, above it off
  };
  const Case cases[] = {
      {"percent 0", {Percent{0}}, "", 0},
      {"percent 0.1", {Percent{0.1}}, "high", 10},
      {"percent 0.999 cut to 99", {Percent{0.999}}, "", 99},
      {"percent 1", {Percent{1}}, "", 100},
      {"percent above 1", {Percent{1.5}}, "", 100},
      {"percent below 0", {Percent{-0.5}}, "", 0},
      {"group low at 0.1", {lowTier}, "low", 10},
      {"group medium takes the default", {lowTier}, "medium", 0},
      {"group default", {GroupPercent{0.99, {}}}, "medium", 99},
      {"group at 1", {GroupPercent{0, std::map<std::string, double>{{"high", 1}}}}, "high", 100},
  };
  for (const auto& c : cases) {
    for (const auto& k : kKeys) {
      if (std::string(k.key).empty()) continue;
      EXPECT_EQ(c.rule.EnabledDeterministic(c.group, k.key), k.bucket <= c.lastOnBucket)
          << c.name << " key " << k.key << " bucket " << k.bucket;
    }
  }
  // An empty key is never on in a group ruleset, even at 100 percent.
  EXPECT_FALSE((Ruleset{GroupPercent{1, {}}}.EnabledDeterministic("low", "")));
  EXPECT_TRUE((Ruleset{Percent{1}}.EnabledDeterministic("low", "")));
}

TEST(RulesetTest, RandomEvaluation) {
  struct Case {
    Enabler rule;
    std::string key;
    double draw;
    bool want;
  };
  const GroupPercent g{0.2, std::map<std::string, double>{{"ws-a", 0.9}}};
  const Case cases[] = {
      {Percent{0}, "k", 0.0, false},   {Percent{1}, "k", 0.999, true},  {Percent{0.5}, "k", 0.49, true},
      {Percent{0.5}, "k", 0.5, false}, {g, "ws-a", 0.89, true},         {g, "ws-a", 0.9, false},
      {g, "ws-b", 0.19, true},         {g, "ws-b", 0.2, false},
  };
  for (const auto& c : cases) {
    const bool got = std::visit([&](const auto& r) { return r.Enabled(c.key, c.draw); }, c.rule);
    EXPECT_EQ(got, c.want) << c.key << " " << c.draw;
  }
  for (int i = 0; i < 100; ++i) {
    const double x = randomFloat64();
    ASSERT_TRUE(x >= 0 && x < 1) << x;
  }
}

TEST(RulesetTest, WritesTheStoredForm) {
  struct Case {
    Ruleset rule;
    std::string want;
  };
  const Case cases[] = {
      {{Percent{0}}, R"({"Type":"Percent","Rules":0})"},
      {{Percent{0.1}}, R"({"Type":"Percent","Rules":0.1})"},
      {{Percent{1}}, R"({"Type":"Percent","Rules":1})"},
      {{GroupPercent{0, std::map<std::string, double>{{"medium", 0}, {"low", 0.1}, {"high", 0.5}}}},
       R"({"Type":"GroupPercent","Rules":{"DefaultPercent":0,"Percents":{"high":0.5,"low":0.1,"medium":0}}})"},
      {{GroupPercent{0.33, std::map<std::string, double>{{"ws-b", 1}, {"ws-a", 1}}}},
       R"({"Type":"GroupPercent","Rules":{"DefaultPercent":0.33,"Percents":{"ws-a":1,"ws-b":1}}})"},
      {{GroupPercent{0, {}}}, R"({"Type":"GroupPercent","Rules":{"DefaultPercent":0,"Percents":null}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize(c.rule), c.want);
    // And it reads back to the same rule.
    auto back = fromJSON(json::parse(c.want));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(serialize(*back), c.want);
  }
  EXPECT_EQ(serialize(Rulesets{{"b", {Percent{0}}}, {"a", {Percent{1}}}}),
            R"({"a":{"Type":"Percent","Rules":1},"b":{"Type":"Percent","Rules":0}})");
}

TEST(RulesetTest, ReadsTheStoredForm) {
  struct Case {
    std::string text;
    std::string want;  // the rule written back, or the error
  };
  const Case cases[] = {
      {R"({"type":"Percent","rules":0.25})", R"({"Type":"Percent","Rules":0.25})"},
      {R"({"Type":"GroupPercent","Rules":{"defaultpercent":0.5,"Percents":{"low":1},"Extra":1}})",
       R"({"Type":"GroupPercent","Rules":{"DefaultPercent":0.5,"Percents":{"low":1}}})"},
      {R"({"Type":"Bogus","Rules":1})", R"(unkown ruleset type "Bogus" --- {"Rules":1,"Type":"Bogus"})"},
      {R"({"Rules":1})", R"(unkown ruleset type "" --- {"Rules":1})"},
      {"null", R"(unkown ruleset type "" --- null)"},
      {R"({"Type":"Percent","Rules":"half"})", "json: cannot unmarshal"},
      {R"({"Type":"GroupPercent","Rules":{"Percents":{"low":"all"}}})", "json: cannot unmarshal"},
  };
  for (const auto& c : cases) {
    auto r = fromJSON(json::parse(c.text));
    const std::string got = r ? serialize(*r) : r.error().message;
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << " -> " << got;
  }
  auto many = rulesetsFromJSON(json::parse(R"({"a":{"Type":"Percent","Rules":1},"b":{"Type":"X"}})"));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message, R"(unkown ruleset type "X" --- {"Type":"X"})");
  EXPECT_FALSE(rulesetsFromJSON(json::array()));
}

// Rulesets read straight from the answer's text are the ones the document
// gives (a feature named twice keeps its last ruleset in both); the texts
// the direct reading does not take are the failing ones.
TEST(RulesetTest, ReadsRulesetsStraightAsTheDocumentDoes) {
  struct Case {
    std::string text;
    bool direct;
  };
  const Case cases[] = {
      {R"({"a":{"Type":"Percent","Rules":1},"b":{"type":"GroupPercent","rules":{"Percents":{"low":0.5}}}})", true},
      {R"({})", true},
      {R"({"a":{"Type":"Percent","Rules":1},"a":{"Type":"Percent","Rules":0}})", true},
      {R"({"a":{"Type":"Percent","Rules":1},"b":{"Type":"X"}})", false},
      {R"({"a":null})", false},
      {R"([])", false},
      {R"(null)", false},
  };
  for (const auto& c : cases) {
    Rulesets direct{{"kept", {Percent{0.5}}}};
    wire::Reader r(c.text);
    const bool read = readRulesets(r, direct) && r.finish(true);
    EXPECT_EQ(read, c.direct) << c.text;
    auto document = rulesetsFromJSON(json::parse(c.text));
    if (!read) continue;
    ASSERT_TRUE(document) << c.text;
    EXPECT_EQ(serialize(direct), serialize(*document)) << c.text;
  }
}

}  // namespace
}  // namespace qx::ruleset
