/*
 * Runs the schemas command against the fixture's fake database and schema services and checks
 * three things: how the workspace, project and warehouse options become the one Schema.Get
 * request, which selection errors stop the command before that request, and how fetched schemas
 * are ordered and printed. Listing goes through the full command line or cmd::schemas::Get. Table
 * output is checked directly through printSchema with a fixed "now", so relative times such as "4
 * minutes ago" always render the same.
 */
#include "cmd/schemas/schemas.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "cmdline/command.h"
#include "clients/schema/fields.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "cmd/schemas/schemas_fixture.h"
#include "fakes/records_fixtures.h"
#include "wire/codec.h"

namespace qx {
namespace {

using nlohmann::json;
using namespace schemas_fixture;

// Each case gets its own fixture, with the case's input as stdin for the warehouse picker. "-1\n"
// picks all warehouses and sends an empty warehouse_id, while "1\n" picks w2, the second of w1 and
// w2.
TEST(SchemasListing, FiltersChooseProjectsAndWarehouse) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    json wantProjects;
    std::string wantWarehouse;
    bool wantPicker;
    bool wantWorkspaceProjects;
  };
  // An explicit -w skips the picker, so DatabaseSetting.GetAll is never called. Explicit projects
  // skip Project.GetAllByWorkspace, and the slug's projects are not added to them.
  const Case cases[] = {
      {"slug alone, all warehouses", {"-W", "acme"}, "-1\n", {"p1", "p2"}, "", true, true},
      {"slug alone, one picked", {"-W", "acme"}, "1\n", {"p1", "p2"}, "w2", true, true},
      {"slug and warehouse", {"-W", "acme", "-w", "w9"}, "", {"p1", "p2"}, "w9", false, true},
      {"slug and projects", {"-W", "acme", "-p", "a", "--project-id", "b", "-w", "w1"}, "", {"a", "b"}, "w1", false,
       false},
      {"projects by comma", {"-p", "a,b"}, "", {"a", "b"}, "", false, false},
  };
  for (const auto& c : cases) {
    SchemaService f(std::vector<json>{}, c.input);
    auto got = f.run(c.args);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    const auto get = f.svc.requests("Schema.Get");
    ASSERT_EQ(get.size(), 1u) << c.name;
    EXPECT_EQ(get[0].params["project_ids"], c.wantProjects) << c.name;
    EXPECT_EQ(get[0].params["warehouse_id"], c.wantWarehouse) << c.name;
    EXPECT_EQ(f.svc.callCount("DatabaseSetting.GetAll") > 0, c.wantPicker) << c.name;
    EXPECT_EQ(f.s.out.str().find("[?] Pick a warehouse: ") != std::string::npos, c.wantPicker) << c.name;
    EXPECT_EQ(f.svc.callCount("Project.GetAllByWorkspace") > 0, c.wantWorkspaceProjects) << c.name;
    // The workspace is looked up only when the slug is given, and these cases put -W first
    // whenever it is present.
    EXPECT_EQ(f.svc.callCount("Workspace.GetOne") > 0, c.args[0] == "-W") << c.name;
  }
}

// Patterns are passed through uncompiled, so even the unbalanced "^(pages|[" does not fail the
// command. The fixture's Schema.Get ignores the regex keys and has no schemas, so the output stays
// empty.
TEST(SchemasListing, FilterTextsGoToTheServiceUnchanged) {
  SchemaService f(std::vector<json>{});
  ASSERT_TRUE(f.run({"-p", "p1", "-c", "^(pages|[", "-P", "id$", "-s", "web"}));
  const auto q = f.svc.requests("Schema.Get").at(0).params;
  EXPECT_EQ(q["collection_regex"], "^(pages|[");
  EXPECT_EQ(q["property_regex"], "id$");
  EXPECT_EQ(q["source"], "web");
  EXPECT_EQ(q["all_properties"], true);
  EXPECT_EQ(f.s.out.str(), "");  // nothing matched: nothing printed
}

// Every failure must come before any Schema.Get call. In the last case the fixture's default empty
// input makes the warehouse picker read EOF.
TEST(SchemasListing, SelectionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{}, "unable to get schemas: workspace or project list required"},
      {{"-W", "nope"}, "unable to get schemas: not found"},
      {{"-W", "acme"}, "unable to get schemas: unable to get warehouse: EOF"},
  };
  for (const auto& c : cases) {
    SchemaService f(twoSchemas());
    auto got = f.run(c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
    EXPECT_EQ(f.svc.callCount("Schema.Get"), 0u);
  }
}

TEST(SchemasListing, PrintsSchemasInOrderSkippingEmptyOnes) {
  SchemaService f(std::vector<json>{schemaJSON("p2", "web", "pages", "w1", true, {{"b", true, "int"}}),
                   schemaJSON("p1", "web", "pages", "w1", false, {{"z", true, "int"}, {"a", false, "varchar"}}),
                   schemaJSON("p1", "web", "Pages", "w1", true, {{"x", true, "int"}}),
                   schemaJSON("p1", "api", "empty", "w1", true, {})});
  // This is five minutes after the fixture's last_seen_at of 10:00:00.5, which is 4m59.5s and
  // prints as "4 minutes ago". The created_at of 2024-01-01T00:00:00+02:00 prints as "4 months
  // ago".
  auto now = *parseRFC3339("2024-05-01T10:05:00Z");
  auto got = cmd::schemas::Get(f.r, {.ProjectIDs = {"p1", "p2"}}, now);
  ASSERT_TRUE(got) << got.error().message;
  const std::string out = f.s.out.str();
  // p1 before p2; "Pages" before "pages"; the empty schema not at all.
  const size_t upper = out.find(schema::HashID("p1", "web", "Pages")), lower = out.find(schema::HashID("p1", "web", "pages")),
               second = out.find(schema::HashID("p2", "web", "pages"));
  EXPECT_LT(upper, lower);
  EXPECT_LT(lower, second);
  EXPECT_EQ(out.find("empty"), std::string::npos);

  // Printed on its own, the properties come in name order (a before z). "2 (+1:-1)" gives the
  // total, the enabled count and the disabled count, and the schema's own false flag prints as
  // "disabled".
  const std::string pages = cmd::schemas::printSchema(Palette{}, *wire::decode<schema::Schema>(
      schemaJSON("p1", "web", "pages", "w1", false, {{"z", true, "int"}, {"a", false, "varchar"}}).dump()), now);
  EXPECT_EQ(pages,
            "  Project ID | p1                                        \n"
            "  Source     | web                                       \n"
            "  Collection | pages                                     \n"
            "  Properties | 2 (+1:-1)                                 \n"
            "  Enabled    | disabled                                  \n"
            "  ID         | " + schema::HashID("p1", "web", "pages") + "  \n"
            "\n"
            "  Property | Enabled  |  Type   | Value Received |   Last Seen   |  First Seen   \n"
            "-----------+----------+---------+----------------+---------------+---------------\n"
            "  a        | disabled | varchar | v-a            | 4 minutes ago | 4 months ago  \n"
            "  z        | enabled  | int     | v-z            | 4 minutes ago | 4 months ago  \n"
            "\n");
}

// The twelve properties include ten enabled ones, so a colouring Palette shows "+10" in green and
// "-2" in red.
TEST(SchemasListing, PropertyCountAndZeroTimes) {
  std::vector<Prop> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({"p" + std::to_string(100 + i), i < 10, "int"});
  auto sc = *wire::decode<schema::Schema>(schemaJSON("p", "s", "c", "", true, twelve).dump());
  const auto now = *parseRFC3339("2024-05-01T10:05:00Z");
  Palette on{true};
  EXPECT_NE(cmd::schemas::printSchema(on, sc, now).find("12 (\x1b[32m+10\x1b[0m:\x1b[31m-2\x1b[0m)"), std::string::npos);

  std::vector<Prop> many;
  for (int i = 0; i < 1500; ++i) many.push_back({"p" + std::to_string(10000 + i), true, "int"});
  sc = *wire::decode<schema::Schema>(schemaJSON("p", "s", "c", "", true, many).dump());
  // Large totals get thousands separators, here 1500 printed as "1,500".
  EXPECT_NE(cmd::schemas::printSchema(Palette{}, sc, now).find("| 1,500 "), std::string::npos);

  // A property never seen has empty time cells.
  sc.Properties = std::map<std::string, schema::Property>{{"never", schema::Property{.Enabled = true, .Type = "int"}}};
  const std::string out = cmd::schemas::printSchema(Palette{}, sc, now);
  EXPECT_NE(out.find("  never    | enabled | int  |                |           |             \n"), std::string::npos) << out;
}

}  // namespace
}  // namespace qx
