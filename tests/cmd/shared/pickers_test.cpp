/*
 * Exercises the interactive pickers that let an operator choose a warehouse or projects from a
 * numbered table. A fake JSON-RPC server serves the warehouse records, which are decoded through
 * the wire codec and passed to the pickers. The pickers look up each row's kind on the server
 * before drawing the table, then read answers through a Prompter. Shared answer tables drive both
 * the warehouse and project pickers, holding them to the same parsing rules, reprompt counts and
 * trailing newline. Other tests cover table layout and colour, one-item and empty lists, kind
 * lookup failures, a scripted Prompter without streams, and the by-workspace wrappers' error
 * chains.
 */
#include "cmd/shared/pickers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "clients/database/fields.h"
#include "cmd/shared/choose_warehouse.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"
#include "wire/codec.h"
#include "fakes/text.h"

namespace qx {
namespace {

using nlohmann::json;

// Captured streams with the operator answering from their input.
struct Asker : fakes::Streams {
  using fakes::Streams::Streams;
  // Initialised after the Streams base, so io already refers to the captured input and output when
  // the prompter takes it.
  cmd::IOPrompter prompt{io};
};

std::vector<json> threeWarehouses() {
  // The second row has an empty name and a null enabled value, which the tables show as "unnamed"
  // and ✕; the third row is disabled.
  return {fakes::plainWarehouse("w1", "db-redshift", "alpha", true),
          fakes::plainWarehouse("w2", "db-postgres", "", nullptr),
          fakes::plainWarehouse("w3", "db-bigquery", "gamma", false)};
}

std::vector<db::Setting> records(const std::vector<json>& in) {
  std::vector<db::Setting> out;
  // Goes through the same decoder as server replies, so the records match what the data layer
  // would hand the pickers; each decode is dereferenced as if it succeeded.
  for (const auto& j : in) out.push_back(*wire::decode<db::Setting>(j.dump()));
  return out;
}

std::vector<db::Project> threeProjects() {
  std::vector<db::Project> out;
  // Three projects whose IDs p1 to p3 line up with rows 0 to 2 of the answer tables.
  for (const auto& [id, slug] : {std::pair{"p1", "web"}, {"p2", "ios"}, {"p3", "android"}}) {
    db::Project p;
    p.ID = id;
    p.Slug = slug;
    out.push_back(p);
  }
  return out;
}

using fakes::count;

struct AnswerCase {
  std::string input;
  std::optional<int> want;  // row chosen; -1 means all; nullopt means the picker fails
  // How many times the range message is printed before an answer is accepted or input ends.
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

// Each case also checks that the prompt is shown once more than the reprompt count and that the
// output ends with ": \n", so a newline follows the last prompt even when input runs out.
TEST(Pickers, PickWarehouseAnswers) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());
  for (const auto& c : kSingleChoice) {
    Asker s(c.input);
    auto got = cmd::PickWarehouse(*d, s.prompt, list);
    const auto out = s.out.str();
    if (c.want) {
      // error() is read only on failure, to show why a case expected to succeed did not.
      ASSERT_TRUE(got) << c.input << ": " << got.error().message;
      EXPECT_EQ(got->ID, list[*c.want].ID) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      // A failed read surfaces as an error containing EOF, also after a partial line with no
      // newline.
      EXPECT_NE(got.error().message.find("EOF"), std::string::npos) << got.error().message;
    }
    // With three rows the valid range is 0-2.
    EXPECT_EQ(count(out, "please enter a number from 0-2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_EQ(count(out, "[?] Pick a warehouse: "), static_cast<size_t>(c.reprompts + 1)) << c.input;
    EXPECT_TRUE(out.ends_with(": \n")) << c.input << out;
  }
}

TEST(Pickers, PickOptionalWarehouseAnswers) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());
  for (const auto& c : kOptionalChoice) {
    Asker s(c.input);
    auto got = cmd::PickOptionalWarehouse(*d, s.prompt, list);
    if (!c.want) {
      ASSERT_FALSE(got) << c.input;
    } else if (*c.want < 0) {
      ASSERT_TRUE(got) << c.input;
      EXPECT_FALSE(got->has_value()) << c.input;
    } else {
      ASSERT_TRUE(got && got->has_value()) << c.input;
      EXPECT_EQ((*got)->ID, list[*c.want].ID) << c.input;
    }
    // The optional range starts at -1, the row that means all.
    EXPECT_EQ(count(s.out.str(), "please enter a number from -1 - 2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_TRUE(s.out.str().ends_with(": \n")) << c.input;
  }
}

TEST(Pickers, WarehouseTableDrawing) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  auto d = fakes::makeDal(svc.url());
  const auto list = records(threeWarehouses());

  // Answer 5 is out of range, so the table is drawn once, the prompt repeats after the message,
  // and 1 then picks w2.
  Asker single("5\n1\n");
  ASSERT_TRUE(cmd::PickWarehouse(*d, single.prompt, list));
  // Columns are as wide as their widest cell plus padding, headers are centred and cells
  // left-aligned; the kinds come from the server lookup.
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

  Asker optional("-1\n");
  ASSERT_TRUE(cmd::PickOptionalWarehouse(*d, optional.prompt, list));
  // The optional table adds a -1 row for all, which widens the index column, and -1 is accepted at
  // once.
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
  Asker colored("9\n0\n", /*color=*/true);
  // With colour on, 9 is rejected with a red message before 0 is taken; each coloured fragment is
  // searched for as the palette would wrap it.
  ASSERT_TRUE(cmd::PickOptionalWarehouse(*d, colored.prompt, list));
  // A palette with colour on, used only to build the expected wrapped strings.
  const Palette pal{true};
  const auto out = colored.out.str();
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
  Asker one("1\n", true);
  // A one-item list is returned at once: the input position stays at 0 and the server sees no
  // request, so no kind lookup happens.
  auto got = cmd::PickWarehouse(*d, one.prompt, {list[1]});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ID, "w2");
  EXPECT_EQ(one.out.str(), Palette{true}.yellow("Automatically picking only available warehouse: w2\n") + "\n");
  EXPECT_EQ(one.in.tellg(), 0);
  EXPECT_EQ(svc.requests().size(), 0u);

  // The optional picker asks even for one.
  Asker optionalOne("0\n");
  // Unlike PickWarehouse, the optional picker still draws and asks with a single warehouse, as -1
  // remains a choice.
  auto opt = cmd::PickOptionalWarehouse(*d, optionalOne.prompt, {list[1]});
  ASSERT_TRUE(opt && opt->has_value());
  EXPECT_NE(optionalOne.out.str().find("[?] Pick a warehouse: "), std::string::npos);

  Asker none("0\n");
  // An empty list fails with a fixed message and writes only the closing empty line.
  auto empty = cmd::PickWarehouse(*d, none.prompt, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "no warehouses to pick from");
  EXPECT_EQ(none.out.str(), "\n");

  Asker noneOptional("0\n");
  // The optional picker treats an empty list as the all choice, not an error.
  auto all = cmd::PickOptionalWarehouse(*d, noneOptional.prompt, {});
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->has_value());
  EXPECT_EQ(noneOptional.out.str(), "\n");
}

// Every row's kind is looked up before the table shows, so a failure on the
// last row leaves nothing but the closing empty line.
TEST(Pickers, KindLookupFailureWritesNoTable) {
  auto warehouses = threeWarehouses();
  // Points the last warehouse at a database id the fake server does not know, so its kind lookup
  // fails.
  warehouses[2]["databaseId"] = "db-gone";
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, warehouses);
  auto d = fakes::makeDal(svc.url());
  for (bool optional : {false, true}) {
    Asker s("0\n");
    // Both pickers stop with the same wrapped error.
    auto err = optional ? cmd::PickOptionalWarehouse(*d, s.prompt, records(warehouses)).error()
                        : cmd::PickWarehouse(*d, s.prompt, records(warehouses)).error();
    EXPECT_EQ(err.message, "unable to get warehouse kind: failed to get database metadata from mongo: not found");
    EXPECT_EQ(s.out.str(), "\n");
  }
}

TEST(Pickers, ProjectPickers) {
  const auto list = threeProjects();
  // The project pickers need no server but are held to the same answer tables and range messages
  // as the warehouse pickers.
  for (const auto& c : kSingleChoice) {
    Asker s(c.input);
    auto got = cmd::PickProjectID(s.prompt, list);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.input;
    if (c.want) {
      EXPECT_EQ(*got, list[*c.want].ID) << c.input;
    }
    EXPECT_EQ(count(s.out.str(), "please enter a number from 0-2\n"), static_cast<size_t>(c.reprompts)) << c.input;
    EXPECT_EQ(count(s.out.str(), "[?] Pick a project: "), static_cast<size_t>(c.reprompts + 1)) << c.input;
  }
  for (const auto& c : kOptionalChoice) {
    Asker s(c.input);
    auto got = cmd::PickProjectIDs(s.prompt, list);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.input;
    if (c.want) {
      const std::vector<std::string> want =
          *c.want < 0 ? std::vector<std::string>{"p1", "p2", "p3"} : std::vector<std::string>{list[*c.want].ID};
      EXPECT_EQ(*got, want) << c.input;
    }
    EXPECT_EQ(count(s.out.str(), "please enter a number from -1 - 2\n"), static_cast<size_t>(c.reprompts)) << c.input;
  }

  Asker drawn("-1\n");
  ASSERT_TRUE(cmd::PickProjectIDs(drawn.prompt, list));
  // The project table has only ID and SLUG columns, with (all) in the slug column of the -1 row.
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
  for (bool many : {false, true}) {
    Asker one("", true);
    const std::vector<db::Project> single = {list[2]};
    // With one project both pickers answer without reading the empty input; value() throws if
    // either fails.
    auto id = many ? cmd::PickProjectIDs(one.prompt, single).value().at(0) : cmd::PickProjectID(one.prompt, single).value();
    EXPECT_EQ(id, "p3");
    EXPECT_EQ(one.out.str(), pal.yellow("Automatically picking only available project: p3\n") + "\n");

    Asker none("0\n");
    // An empty list is an error for both project pickers, unlike for the optional warehouse
    // picker.
    auto err = many ? cmd::PickProjectIDs(none.prompt, {}).error() : cmd::PickProjectID(none.prompt, {}).error();
    EXPECT_EQ(err.message, "no projects to pick from");
    EXPECT_EQ(none.out.str(), "\n");
  }
}

// A prompter scripted without any stream: answers from a list, shown text kept.
class Script final : public cmd::Prompter {
 public:
  // Answers are handed out in order, one per readAnswer call.
  explicit Script(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  // Colour is off, so the shown text holds no escape codes.
  const Palette& pal() const override { return pal_; }
  void show(std::string_view text) override { shown += text; }
  Result<std::string> readAnswer() override {
    // Once the list is used up, every further read fails with the message EOF.
    if (next_ == answers_.size()) return fail("EOF");
    return answers_[next_++];
  }
  std::string shown;

 private:
  Palette pal_{false};
  std::vector<std::string> answers_;
  // Index of the next answer to hand out.
  size_t next_ = 0;
};

TEST(Pickers, AskThroughAnyPrompter) {
  const auto list = threeProjects();
  // 9 is out of range for three projects, so the picker reprompts and then takes 2, the third
  // project.
  Script script({"9\n", "2\n"});
  auto id = cmd::PickProjectID(script, list);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "p3");
  EXPECT_TRUE(script.shown.ends_with("[?] Pick a project: please enter a number from 0-2\n[?] Pick a project: \n"))
      << script.shown;

  Script silent({});
  // With no answers, the read error is returned unchanged as the picker's error.
  auto none = cmd::PickProjectIDs(silent, list);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "EOF");
  EXPECT_TRUE(silent.shown.ends_with("[?] Pick a project: \n")) << silent.shown;
}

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
  const auto ws = std::vector<json>{fakes::workspace("ws-1", "acme")};
  // Each case gives the full expected message of both by-workspace pickers, and an empty
  // wantProjects means only the warehouse picker is checked. The warehouse picker's wrappers begin
  // with "unable to", the project picker's with "failed to".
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
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    fakes::serveDatabase(svc, c.warehouses, c.workspaces);
    // Every workspace has an empty project list, which the empty-workspace case turns into its
    // project error.
    svc.onResult("Project.GetAllByWorkspace", json::array());
    auto d = fakes::makeDal(svc.url());
    Asker s;
    auto w = cmd::PickWarehouseByWorkspace(*d, s.prompt, c.slug, c.kind);
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error().message, c.wantWarehouse) << c.name;
    if (c.wantProjects.empty()) continue;
    auto p = cmd::PickProjectsByWorkspace(*d, s.prompt, c.slug);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().message, c.wantProjects) << c.name;
  }

  // The workspace is found but both list calls fail, showing that the server's error text is kept
  // under each wrapper.
  fakes::JsonRpcServer failing;
  failing.allowUnused();  // the cases that stop early leave later answers unused
  failing.onResult("Workspace.GetOne", fakes::workspace("ws-1", "acme"));
  failing.onError("DatabaseSetting.GetAll", "db down");
  failing.onError("Project.GetAllByWorkspace", "db down");
  auto d = fakes::makeDal(failing.url());
  Asker s;
  EXPECT_EQ(cmd::PickWarehouseByWorkspace(*d, s.prompt, "acme", "").error().message, "unable to find warehouses: db down");
  EXPECT_EQ(cmd::PickProjectsByWorkspace(*d, s.prompt, "acme").error().message, "failed to find warehouses: db down");
}

TEST(Pickers, ByWorkspaceChooses) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, threeWarehouses());
  svc.onResult("Project.GetAllByWorkspace", json::array({fakes::project("p1", "web"), fakes::project("p2", "ios")}));
  auto d = fakes::makeDal(svc.url());

  // The first answer picks row 1, w2, as the warehouse; the second, -1, picks all the workspace's
  // projects.
  Asker s("1\n-1\n");
  auto w = cmd::PickWarehouseByWorkspace(*d, s.prompt, "acme", "");
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(*w, "w2");
  auto p = cmd::PickProjectsByWorkspace(*d, s.prompt, "acme");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(*p, (std::vector<std::string>{"p1", "p2"}));
  // The project list is requested with the workspace's ID, ws-1, rather than the slug passed in.
  EXPECT_EQ(svc.requests("Project.GetAllByWorkspace").at(0).params["workspaceId"], "ws-1");

  // A kind narrows the list: only one redshift warehouse, chosen without asking.
  Asker auto1;
  // The Asker has no input, so success shows the single matching warehouse was picked without a
  // prompt.
  auto r = cmd::PickWarehouseByWorkspace(*d, auto1.prompt, "acme", "redshift");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "w1");
}

}  // namespace
}  // namespace qx
