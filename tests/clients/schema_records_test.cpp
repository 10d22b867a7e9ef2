/*
 * Checks the schema records on their own, with no service involved. It covers the hash id built
 * from project, source and collection, and the Validate rule of each request record. It also
 * covers which names a toggle yields, the exact JSON the records encode to and decode from, the
 * schema's property bookkeeping and copy, and how ParseValue shortens and normalises values. Every
 * expectation is a literal string, so any change to a key name, key order, default or message text
 * fails here.
 */
#include "clients/schema/records.h"

#include <gtest/gtest.h>

#include <string>

#include "clients/schema/fields.h"
#include "wire/codec.h"

namespace qx::schema {
namespace {

// HashID joins the three texts with no separator before hashing, so ("a","bc","") and
// ("ab","c","") give the same id. Schema, PropertyParams and TypeParams all hash their own three
// fields the same way. PropertyParams returns a set CollectionID as it stands, without hashing.
// ID() instead joins the three fields with "::".
TEST(SchemaRecords, HashIDJoinsTheThreeTextsWithoutSeparator) {
  EXPECT_EQ(HashID("a", "b", "c"), "a9993e364706816aba3e25717850c26c9cd0d89d");  // SHA-1 of "abc"
  EXPECT_EQ(HashID("a", "bc", ""), HashID("ab", "c", ""));
  EXPECT_EQ(HashID("", "", ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  Schema s;
  s.ProjectID = "a", s.Source = "b", s.Collection = "c";
  EXPECT_EQ(s.HashID(), HashID("a", "b", "c"));
  EXPECT_EQ(s.ID(), "a::b::c");

  PropertyParams p;
  p.ProjectID = "a", p.Source = "b", p.Collection = "c";
  EXPECT_EQ(p.HashID(), HashID("a", "b", "c"));
  p.CollectionID = "given";
  EXPECT_EQ(p.HashID(), "given");
  TypeParams t;
  t.ProjectID = "a", t.Source = "b", t.Collection = "c";
  EXPECT_EQ(t.HashID(), s.HashID());
}

TEST(SchemaRecords, ValidityChecks) {
  const Time seen = Time::fromUnix(1700000000);
  // The helper builds a PropertyParams that passes Validate, lets one case break a single field,
  // and returns the Validate result.
  auto property = [&](auto edit) {
    PropertyParams p;
    p.ProjectID = "p", p.Source = "s", p.Collection = "c", p.Key = "k", p.Type = "varchar", p.LastSeenAt = seen;
    edit(p);
    return p.Validate();
  };
  auto toggles = [](std::vector<Toggle> batch) {
    ToggleParams tp;
    tp.Batch = std::move(batch);
    return tp.Validate();
  };
  struct Case {
    std::string name;
    Result<void> got;
    std::string want;  // empty: valid
  };
  // Missing fields report as "Field: zero value", and a field inside a batch entry is prefixed
  // with the batch's name. A CollectionID alone replaces project, source and collection, but a
  // partial triple fails with the "specify either" message. An unset project list and an empty one
  // get the same message.
  const Case cases[] = {
      {"property ok", property([](PropertyParams&) {}), ""},
      {"property by collection id", property([](PropertyParams& p) { p.ProjectID = "", p.CollectionID = "x"; }), ""},
      {"property without key", property([](PropertyParams& p) { p.Key = ""; }), "Key: zero value"},
      {"property without type", property([](PropertyParams& p) { p.Type = ""; }), "Type: zero value"},
      {"property never seen", property([](PropertyParams& p) { p.LastSeenAt = Time{}; }), "LastSeenAt: zero value"},
      {"property without source",
       property([](PropertyParams& p) { p.Source = ""; }),
       "specify either CollectionID or ProjectID + Source + Collection"},
      {"get without projects", GetParams{}.Validate(), "expected at least one project id"},
      {"get with project list", GetParams{.ProjectIDs = std::vector<std::string>{"p"}}.Validate(), ""},
      {"count with empty list", CountParams{.ProjectIDs = std::vector<std::string>{}}.Validate(),
       "expected at least one project id"},
      {"create without source", CreateParams{.ProjectID = "p", .Collection = "c"}.Validate(), "Source: zero value"},
      {"get-or-create ok", GetOrCreateParams{.ProjectID = "p", .Collection = "c"}.Validate(), ""},
      {"get property without collection", GetPropertyParams{.ProjectID = "p", .Key = "k"}.Validate(),
       "specify either CollectionID or ProjectID + Source + Collection"},
      {"type without type", TypeParams{.CollectionID = "x", .Key = "k"}.Validate(), "Type: zero value"},
      {"empty batch", toggles({}), "Batch: zero value"},
      {"second toggle without collection",
       toggles({Toggle{.ProjectID = "p", .Collection = "c"}, Toggle{.ProjectID = "p"}}),
       "Batch: Collection: zero value"},
  };
  for (const auto& c : cases) {
    if (c.want.empty()) {
      EXPECT_TRUE(c.got) << c.name << ": " << c.got.error().message;
    } else {
      // ASSERT stops before error() is read on a result that unexpectedly succeeded.
      ASSERT_FALSE(c.got) << c.name;
      EXPECT_EQ(c.got.error().message, c.want) << c.name;
    }
  }
}

// GetProperties is empty when neither field is set and falls back to Property while Properties is
// absent or empty. A non-empty Properties list wins over Property.
TEST(SchemaRecords, ToggleProperties) {
  Toggle t;
  EXPECT_TRUE(t.GetProperties().empty());
  t.Property = "one";
  EXPECT_EQ(t.GetProperties(), std::vector<std::string>{"one"});
  t.Properties = std::vector<std::string>{};
  EXPECT_EQ(t.GetProperties(), std::vector<std::string>{"one"});
  t.Properties = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(t.GetProperties(), (std::vector<std::string>{"a", "b"}));
}

TEST(SchemaRecords, WireForms) {
  PropertyParams p;
  p.ProjectID = "p";
  p.Key = "k<";
  p.LastSeenAt = *parseRFC3339("2024-01-02T03:04:05.5Z");
  EXPECT_EQ(wire::encode(p),
            R"({"collection_id":"","project_id":"p","source":"","collection":"","warehouse_id":"","key":"k\u003c",)"
            R"("enabled":false,"type":"","value_received":"","last_seen_at":"2024-01-02T03:04:05.5Z"})");

  ToggleParams tp;
  // Each batch entry carries all of its keys, with properties null when no list was set.
  tp.Batch = std::vector<Toggle>{Toggle{.ProjectID = "p", .Collection = "c", .Enabled = true}};
  EXPECT_EQ(wire::encode(tp),
            R"({"batch":[{"project_id":"p","collection":"c","property":"","properties":null,"warehouse_id":"",)"
            R"("enabled":true}]})");

  // Renames is the one key left out when empty; a zero time is year 1.
  Schema s;
  s.Properties.emplace();
  (*s.Properties)["b"] = Property{.Enabled = true, .Type = "int"};
  EXPECT_EQ(wire::encode(s),
            R"({"project_id":"","source":"","collection":"","warehouse_id":"","properties":{"b":{"enabled":true,)"
            R"("type":"int","value_received":"","last_seen_at":"0001-01-01T00:00:00Z",)"
            R"("created_at":"0001-01-01T00:00:00Z"}},"enabled":false,"updated_at":"0001-01-01T00:00:00Z",)"
            R"("created_at":"0001-01-01T00:00:00Z"})");

  // Keys are matched without regard to case ("KEY" fills Key). Prop's fields come from the same
  // top-level object as collection_id and key.
  auto read = wire::decode<GetPropertyResult>(R"({"collection_id":"x","KEY":"k","enabled":true,"renames":"r"})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Key, "k");
  EXPECT_TRUE(read->Prop.Enabled);
  EXPECT_EQ(read->Prop.Renames, "r");
}

// SetProperty keeps the needsUpdate mark, so only "b" is listed as modified. GetProperty gives an
// empty result for an unknown name.
TEST(SchemaRecords, SchemaHelpers) {
  Schema s;
  s.ProjectID = "p";
  s.CreatedAt = Time::fromUnix(5);
  s.UpdatedAt = Time::fromUnix(6);
  Property marked{.Type = "int"};
  marked.needsUpdate = true;
  s.SetProperty("b", marked);
  s.SetProperty("a", Property{.Type = "text"});
  EXPECT_EQ(s.GetProperty("a")->Type, "text");
  EXPECT_FALSE(s.GetProperty("zz"));
  EXPECT_EQ(s.GetModifiedProperties(), std::vector<std::string>{"b"});

  // Copy clears CreatedAt but keeps UpdatedAt. It holds its own properties, so committing "b" on
  // the original leaves the copy's mark in place. The unknown name in the commit list is ignored.
  Schema c = s.Copy();
  EXPECT_TRUE(c.CreatedAt.isZero());
  EXPECT_EQ(c.UpdatedAt, s.UpdatedAt);
  s.CommitModifiedProperties({"b", "missing"});
  EXPECT_TRUE(s.GetModifiedProperties().empty());
  EXPECT_EQ(c.GetModifiedProperties(), std::vector<std::string>{"b"});  // a deep copy
}

TEST(SchemaRecords, ParseValue) {
  struct Case {
    std::string in;
    std::string want;
  };
  // For text, ParseValue drops NUL bytes and invalid UTF-8 bytes, decomposes accented characters,
  // and keeps at most 20 bytes. For example, the 24-byte input ends at "j".
  const Case cases[] = {
      {"plain", "plain"},
      {"0123456789abcdefghijKLMN", "0123456789abcdefghij"},
      {std::string("a\0b", 3), "ab"},
      {"ok\xff\xfe!", "ok!"},
      {"\xc3\xa9", "e\xcc\x81"},                          // é decomposed
      {"0123456789012345678\xc3\xa9", "0123456789012345678"},  // a character cut at byte 20 is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(ParseValue(c.in), c.want) << c.in;
  // Other values in their plain text form, not their JSON form.
  const std::pair<nlohmann::json, std::string> values[] = {
      {12.5, "12.5"},
      {"x", "x"},
      {123456, "123456"},
      {1000000, "1e+06"},
      {12345678.0, "1.2345678e+07"},
      {true, "true"},
      {nullptr, "<nil>"},
      {nlohmann::json::parse(R"([1,"a",null])"), "[1 a <nil>]"},
      {nlohmann::json::parse(R"({"b":2,"a":"x"})"), "map[a:x b:2]"},
      {nlohmann::json::parse(R"({"k":"0123456789abcdefghij"})"), "map[k:0123456789abcd"},
  };
  for (const auto& [in, want] : values) EXPECT_EQ(ParseValue(in), want) << in.dump();
}

}  // namespace
}  // namespace qx::schema
