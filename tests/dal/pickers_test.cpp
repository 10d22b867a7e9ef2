/*
 * Tests the interactive warehouse and project pickers against a fake JSON-RPC database service and
 * in-memory input and output streams. Warehouse records are decoded from the same JSON fixtures
 * the fake service serves, so the pickers can look up each row's kind. Each test feeds typed
 * answers and then checks the chosen row, how often the picker asked again, and the exact table
 * and prompt text it wrote. Two shared answer tables drive both the warehouse and the project
 * pickers, so both kinds keep the same parsing rules. The by-workspace tests check how each layer
 * prefixes the error that comes back from below.
 */
#include "dal/pickers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"
#include "wire/codec.h"

namespace qx {
namespace {

using nlohmann::json;

// Three fixtures that cover the cases the table draws: w2 has an empty name, which is drawn as
// "unnamed", and a null enabled flag, which is drawn with the same ✕ as false.
std::vector<json> threeWarehouses() {
  return {fakes::plainWarehouse("w1", "db-redshift", "alpha", true),
          fakes::plainWarehouse("w2", "db-postgres", "", nullptr),
          fakes::plainWarehouse("w3", "db-bigquery", "gamma", false)};
}

// Builds Setting records by decoding the JSON through the wire codec. The dereference assumes
// decoding succeeds, so a fixture the codec rejects fails here and not inside a picker.
std::vector<db::Setting> records(const std::vector<json>& in) {
  std::vector<db::Setting> out;
  for (const auto& j : in) out.push_back(*wire::decode<db::Setting>(j.dump()));
  return out;
}

// The project pickers take no service, so these three records are built directly in index order 0
// to 2.
std::vector<db::Project> threeProjects() {
  std::vector<db::Project> out;
  for (const auto& [id, slug] : {std::pair{"p1", "web"}, {"p2", "ios"}, {"p3", "android"}}) {
    db::Project p;
    p.ID = id;
    p.Slug = slug;
    out.push_back(p);
  }
  return out;
}

// Searches again from one past each match, so overlapping matches count too; for example, "aaa"
// holds "aa" twice. The tests use it to count prompts and reprompts in the output.
size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// One typed answer together with the outcome a picker must reach for it.
struct AnswerCase {
  std::string input;
  std::optional<int> want;  // row chosen; -1 means all; nullopt means the picker fails
  // This is the number of "please enter a number" messages expected. The prompt itself is expected
  // once more than this, because every reprompt is followed by a fresh prompt.
  int reprompts;
};

// Answer parsing shared by the single-choice pickers: no trimming, CR LF
// refused, out of range and negative numbers asked again, end of input (also
// after a partial line) is the read error.
const AnswerCase kSingleChoice[] = {
    {"2\n", 2, 0},
    {"+1\n", 1, 0},
    {"3\n2\n", 2, 1},
    {"-1\n0\n", 0, 1},
    {"1\r\n0\n", 0, 1},
    {" 1\n1 \n1\n", 1, 2},
    {"\nx\n1.0\n0x1\n0\n", 0, 4},
    {"99999999999999999999\n1\n", 1, 1},
    {"", std::nullopt, 0},
    {"1", std::nullopt, 0},
    {"7\n", std::nullopt, 1},
};

// The optional pickers: any negative number means all.
const AnswerCase kOptionalChoice[] = {
    {"-1\n", -1, 0}, {"-7\n", -1, 0}, {"0\n", 0, 0}, {"3\n1\n", 1, 1}, {"-\n+-1\n2\n", 2, 2}, {"-1", std::nullopt, 0},
};

// Trace of "3\n2\n": 3 is outside 0-2, so the picker asks once more and 2 picks w3, with two
// prompts written. Trace of "7\n": one reprompt, then the end of input makes the picker fail with
// an EOF error.
TEST(Pickers, PickWarehouseAnswers) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());
  for (const auto& c : kSingleChoice) {
    fakes::Streams s(c.input);
    auto got = dal::PickWarehouse(*d, s.io, list);
    const auto out = s.out.str();
    if (c.want) {
      ASSERT_TRUE(got) << c.input << ": " << got.error().message;
      EXPECT_EQ(got->ID, list[*c.want].ID) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_NE(got.error().message.find("EOF"), std::string::npos) << got.error().message;
    }
    // The range message runs from 0 to the last index, so three rows give 0-2.
    EXPECT_EQ(count(out, "please enter a number from 0-2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_EQ(count(out, "[?] Pick a warehouse: "), static_cast<size_t>(c.reprompts + 1)) << c.input;
    // Even when the read fails, a newline follows the last prompt.
    EXPECT_TRUE(out.ends_with(": \n")) << c.input << out;
  }
}

// The optional picker returns an optional inside the result, and an empty optional means all
// warehouses.
TEST(Pickers, PickOptionalWarehouseAnswers) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());
  for (const auto& c : kOptionalChoice) {
    fakes::Streams s(c.input);
    auto got = dal::PickOptionalWarehouse(*d, s.io, list);
    if (!c.want) {
      ASSERT_FALSE(got) << c.input;
    } else if (*c.want < 0) {
      ASSERT_TRUE(got) << c.input;
      EXPECT_FALSE(got->has_value()) << c.input;
    } else {
      ASSERT_TRUE(got && got->has_value()) << c.input;
      EXPECT_EQ((*got)->ID, list[*c.want].ID) << c.input;
    }
    // The optional range message is written as "-1 - 2", with spaces, unlike the single picker's
    // "0-2".
    EXPECT_EQ(count(s.out.str(), "please enter a number from -1 - 2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_TRUE(s.out.str().ends_with(": \n")) << c.input;
  }
}

TEST(Pickers, WarehouseTableDrawing) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());

  // 5 is out of range, so one reprompt appears before 1 picks w2. The index column is only as wide
  // as a single digit.
  fakes::Streams single("5\n1\n");
  ASSERT_TRUE(dal::PickWarehouse(*d, single.io, list));
  // Each column is padded to its widest cell. Headers are centred and cells are left-aligned. The
  // KIND column comes from the service's kind lookup, not from the databaseId.
  EXPECT_EQ(single.out.str(),
            "+---+----+----------+---------+---------+\n"
            "|   | ID |   KIND   |  NAME   | ENABLED |\n"
            "+---+----+----------+---------+---------+\n"
            "| 0 | w1 | redshift | alpha   | ✔       |\n"
            "| 1 | w2 | postgres | unnamed | ✕       |\n"
            "| 2 | w3 | bigquery | gamma   | ✕       |\n"
            "+---+----+----------+---------+---------+\n"
            "\n"
            "[?] Pick a warehouse: please enter a number from 0-2\n"
            "[?] Pick a warehouse: \n");

  // The optional table adds a -1 "(all)" row with empty ID, kind and enabled cells after the real
  // rows. That row widens the index column to fit "-1".
  fakes::Streams optional("-1\n");
  ASSERT_TRUE(dal::PickOptionalWarehouse(*d, optional.io, list));
  EXPECT_EQ(optional.out.str(),
            "+----+----+----------+---------+---------+\n"
            "|    | ID |   KIND   |  NAME   | ENABLED |\n"
            "+----+----+----------+---------+---------+\n"
            "|  0 | w1 | redshift | alpha   | ✔       |\n"
            "|  1 | w2 | postgres | unnamed | ✕       |\n"
            "|  2 | w3 | bigquery | gamma   | ✕       |\n"
            "| -1 |    |          | (all)   |         |\n"
            "+----+----+----------+---------+---------+\n"
            "\n"
            "[?] Pick a warehouse: \n");

  // Colour carries the meaning of marks, kinds, names and messages.
  fakes::Streams colored("9\n0\n", /*color=*/true);
  // 9 is out of range and triggers the red reprompt, then 0 picks w1.
  ASSERT_TRUE(dal::PickOptionalWarehouse(*d, colored.io, list));
  // A palette with colour turned on, used to build the exact escape-wrapped fragments the output
  // must contain.
  const Palette pal{true};
  const auto out = colored.out.str();
  // Each fragment must appear as written. This pins the enabled mark to green and the disabled
  // mark to red, gives each kind its own colour, makes names cyan, and makes "unnamed", "(all)"
  // and the reprompt with its newline use the listed colours.
  for (const auto& part :
       {pal.green("✔"), pal.red("✕"), pal.red("redshift"), pal.magenta("postgres"), pal.cyan("alpha"),
        pal.yellow("unnamed"), pal.yellow("(all)"), pal.red("please enter a number from -1 - 2\n")})
    EXPECT_NE(out.find(part), std::string::npos) << part;
}

TEST(Pickers, WarehouseEdgeLists) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());

  // One warehouse: chosen without reading input or looking kinds up.
  fakes::Streams one("1\n", true);
  // A one-element list holding w2.
  auto got = dal::PickWarehouse(*d, one.io, {list[1]});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ID, "w2");
  // The announcement is yellow and ends in a newline, followed by one blank line.
  EXPECT_EQ(one.out.str(), Palette{true}.yellow("Automatically picking only available warehouse: w2\n") + "\n");
  // The read position staying at 0 shows that no input was consumed.
  EXPECT_EQ(one.in.tellg(), 0);
  // No requests at all shows that the kind lookup is skipped when there is only one warehouse.
  EXPECT_EQ(svc.requests().size(), 0u);

  // The optional picker asks even for one.
  fakes::Streams optionalOne("0\n");
  // With one warehouse there are still two choices, that one and all, so the optional picker
  // prompts.
  auto opt = dal::PickOptionalWarehouse(*d, optionalOne.io, {list[1]});
  ASSERT_TRUE(opt && opt->has_value());
  EXPECT_NE(optionalOne.out.str().find("[?] Pick a warehouse: "), std::string::npos);

  fakes::Streams none("0\n");
  // An empty list fails, and the only output is the closing newline.
  auto empty = dal::PickWarehouse(*d, none.io, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "no warehouses to pick from");
  EXPECT_EQ(none.out.str(), "\n");

  fakes::Streams noneOptional("0\n");
  // An empty list makes the optional picker succeed with all, without prompting.
  auto all = dal::PickOptionalWarehouse(*d, noneOptional.io, {});
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->has_value());
  EXPECT_EQ(noneOptional.out.str(), "\n");
}

// Every row's kind is looked up before the table shows, so a failure on the
// last row leaves nothing but the closing empty line.
TEST(Pickers, KindLookupFailureWritesNoTable) {
  // Points w3 at a database the service does not know, so only the kind lookup for the last row
  // fails.
  auto warehouses = threeWarehouses();
  warehouses[2]["databaseId"] = "db-gone";
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, warehouses);
  auto d = fakes::makeDal(svc.url());
  // Both pickers go through the same kind lookup, and each gets fresh streams.
  for (bool optional : {false, true}) {
    fakes::Streams s("0\n");
    auto err = optional ? dal::PickOptionalWarehouse(*d, s.io, records(warehouses)).error()
                        : dal::PickWarehouse(*d, s.io, records(warehouses)).error();
    // The picker's prefix wraps the lookup message, which in turn wraps the service's "not found".
    EXPECT_EQ(err.message, "unable to get warehouse kind: failed to get database metadata from mongo: not found");
    EXPECT_EQ(s.out.str(), "\n");
  }
}

// Reuses the answer tables without a service; only the prompt text changes to "Pick a project".
TEST(Pickers, ProjectPickers) {
  const auto list = threeProjects();
  for (const auto& c : kSingleChoice) {
    fakes::Streams s(c.input);
    auto got = dal::PickProjectID(s.io, list);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.input;
    if (c.want) {
      EXPECT_EQ(*got, list[*c.want].ID) << c.input;
    }
    EXPECT_EQ(count(s.out.str(), "please enter a number from 0-2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_EQ(count(s.out.str(), "[?] Pick a project: "), static_cast<size_t>(c.reprompts + 1)) << c.input;
  }
  // PickProjectIDs returns a vector: every ID in list order for a negative answer, otherwise the
  // single chosen ID.
  for (const auto& c : kOptionalChoice) {
    fakes::Streams s(c.input);
    auto got = dal::PickProjectIDs(s.io, list);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.input;
    if (c.want) {
      const std::vector<std::string> want =
          *c.want < 0 ? std::vector<std::string>{"p1", "p2", "p3"} : std::vector<std::string>{list[*c.want].ID};
      EXPECT_EQ(*got, want) << c.input;
    }
    EXPECT_EQ(count(s.out.str(), "please enter a number from -1 - 2\n"), static_cast<size_t>(c.reprompts)) << c.input;
  }

  // The project table has just ID and SLUG columns, plus the -1 "(all)" row.
  fakes::Streams drawn("-1\n");
  ASSERT_TRUE(dal::PickProjectIDs(drawn.io, list));
  EXPECT_EQ(drawn.out.str(),
            "+----+----+---------+\n"
            "|    | ID |  SLUG   |\n"
            "+----+----+---------+\n"
            "|  0 | p1 | web     |\n"
            "|  1 | p2 | ios     |\n"
            "|  2 | p3 | android |\n"
            "| -1 |    | (all)   |\n"
            "+----+----+---------+\n"
            "\n"
            "[?] Pick a project: \n");

  const Palette pal{true};
  // Runs the one-project and no-project cases through both project pickers.
  for (bool many : {false, true}) {
    // The input is empty, so the single-project path must not read. Any read would fail with EOF.
    fakes::Streams one("", true);
    const std::vector<db::Project> single = {list[2]};
    // value() throws if the picker failed, which fails the test.
    auto id = many ? dal::PickProjectIDs(one.io, single).value().at(0) : dal::PickProjectID(one.io, single).value();
    EXPECT_EQ(id, "p3");
    EXPECT_EQ(one.out.str(), pal.yellow("Automatically picking only available project: p3\n") + "\n");

    fakes::Streams none("0\n");
    auto err = many ? dal::PickProjectIDs(none.io, {}).error() : dal::PickProjectID(none.io, {}).error();
    EXPECT_EQ(err.message, "no projects to pick from");
    EXPECT_EQ(none.out.str(), "\n");
  }
}

// The warehouse path prefixes its errors with "unable to", and the project path with "failed to";
// both messages are compared verbatim.
TEST(Pickers, ByWorkspaceErrorChains) {
  struct Case {
    std::string name;
    std::vector<json> warehouses;
    std::vector<json> workspaces;
    std::string slug;
    std::string kind;
    std::string wantWarehouse;
    std::string wantProjects;
  };
  // The only workspace is slug "acme" with ID ws-1, so any other slug is not found.
  const auto ws = std::vector<json>{fakes::workspace("ws-1", "acme")};
  const Case cases[] = {
      {"unknown workspace", threeWarehouses(), ws, "nope", "", "unable to find workspace: not found",
       "failed to find workspace: not found"},
      {"unknown kind", threeWarehouses(), ws, "acme", "oracle",
       "unable to find warehouses: failed to get database metadata from mongo: not found", ""},
      {"empty workspace",
       {},
       ws,
       "acme",
       "",
       "unable to pick warehouse: no warehouses to pick from",
       "failed to pick warehouse: no projects to pick from"},
  };
  // Each case gets a fresh service. The empty project list lets the project path reach its picker,
  // which then finds no projects.
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    fakes::serveDatabase(svc, c.warehouses, c.workspaces);
    svc.onResult("Project.GetAllByWorkspace", json::array());
    auto d = fakes::makeDal(svc.url());
    fakes::Streams s;
    auto w = dal::PickWarehouseByWorkspace(*d, s.io, c.slug, c.kind);
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error().message, c.wantWarehouse) << c.name;
    // The unknown-kind case sets no project expectation, because only the warehouse picker takes a
    // kind.
    if (c.wantProjects.empty()) continue;
    auto p = dal::PickProjectsByWorkspace(*d, s.io, c.slug);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().message, c.wantProjects) << c.name;
  }

  // Here the workspace lookup succeeds but both list calls fail. The service's message comes back
  // under a single prefix.
  fakes::JsonRpcServer failing;
  failing.onResult("Workspace.GetOne", fakes::workspace("ws-1", "acme"));
  failing.onError("DatabaseSetting.GetAll", "db down");
  failing.onError("Project.GetAllByWorkspace", "db down");
  auto d = fakes::makeDal(failing.url());
  fakes::Streams s;
  EXPECT_EQ(dal::PickWarehouseByWorkspace(*d, s.io, "acme", "").error().message, "unable to find warehouses: db down");
  EXPECT_EQ(dal::PickProjectsByWorkspace(*d, s.io, "acme").error().message, "failed to find warehouses: db down");
}

TEST(Pickers, ByWorkspaceChooses) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  svc.onResult("Project.GetAllByWorkspace", json::array({fakes::project("p1", "web"), fakes::project("p2", "ios")}));
  auto d = fakes::makeDal(svc.url());

  // One stream serves both pickers: the warehouse picker reads only "1\n" and leaves "-1\n" for
  // the project picker.
  fakes::Streams s("1\n-1\n");
  auto w = dal::PickWarehouseByWorkspace(*d, s.io, "acme", "");
  ASSERT_TRUE(w) << w.error().message;
  // The by-workspace picker returns only the chosen warehouse's ID.
  EXPECT_EQ(*w, "w2");
  auto p = dal::PickProjectsByWorkspace(*d, s.io, "acme");
  ASSERT_TRUE(p) << p.error().message;
  // -1 returns every project's ID in the service's order.
  EXPECT_EQ(*p, (std::vector<std::string>{"p1", "p2"}));
  // The project request carries the workspace's ID, not its slug.
  EXPECT_EQ(svc.requests("Project.GetAllByWorkspace").at(0).params["workspaceId"], "ws-1");

  // A kind narrows the list: only one redshift warehouse, chosen without asking.
  fakes::Streams auto1;
  // Only w1 has the redshift kind, so the one-row auto-pick happens and no input is needed.
  auto r = dal::PickWarehouseByWorkspace(*d, auto1.io, "acme", "redshift");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "w1");
}

}  // namespace
}  // namespace qx
