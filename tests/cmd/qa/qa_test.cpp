// The qa group against the fake services: which QA runs `qa run` asks for
// under each combination of flags, what it checks before asking, and the
// three outcomes `qa status` reports.
#include "cmd/qa/qa.h"

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "clients/qa/deployment.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using nlohmann::json;

// 2024-03-10T12:00:00Z
const Time kNow = Time::fromUnix(1710072000);

// Leaves enabled out of the project when given null, which is how p3 ends up with the flag unset.
json projectWith(const std::string& id, json enabled) {
  json p = fakes::project(id, id + "-slug");
  if (!enabled.is_null()) p["enabled"] = enabled;
  return p;
}

// The database service with workspace "acme" (ws-1) holding projects p1 (on),
// p2 (off), p3 (enabled unset) and p4 (on); "empty" (ws-2) holds only p2;
// Project.GetOne answers any ID with a project whose ID is upper-cased. The
// QA service (unless left to the test) numbers runs from 100 and refuses a
// run for project "REFUSED".
void serve(fakes::JsonRpcServer& svc, bool withQA = true) {
  fakes::serveDatabase(svc, {}, {fakes::workspace("ws-1", "acme"), fakes::workspace("ws-2", "empty")});
  svc.serve("Project.GetAllByWorkspace", [](const fakes::Request& r) {
    // Workspace empty (ws-2) holds only the disabled p2, so a run for it asks for nothing.
    if (fakes::paramText(r, "workspaceId") == "ws-2") return Answer::result(json::array({projectWith("p2", false)}));
    return Answer::result(json::array(
        {projectWith("p1", true), projectWith("p2", false), projectWith("p3", nullptr), projectWith("p4", true)}));
  });
  svc.serve("Project.GetOne", [](const fakes::Request& r) {
    std::string id = fakes::paramText(r, "id");
    if (id == "missing") return Answer::error("not found");
    // Upper-casing lets the tests tell the fetched project's ID (P9) apart from the one passed in
    // (p9).
    for (auto& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return Answer::result(projectWith(id, true));
  });
  if (!withQA) return;
  // The counter lives in a shared_ptr, so every copy of the handler bumps the same value: the
  // first run gets 100, the next 101.
  auto next = std::make_shared<int>(100);
  svc.serve("QA.Run", [next](const fakes::Request& r) {
    // Matches the upper-cased ID, so a caller passing "refused" only reaches this after
    // Project.GetOne has answered.
    if (fakes::paramText(r, "ProjectID") == "REFUSED") return Answer::error("QA busy");
    return Answer::result({{"ID", (*next)++}});
  });
}

// One QA.Run request reduced to the fields the tests compare; the defaulted == compares all six.
struct Sent {
  std::string project, warehouse, kind, branch, from, to;
  friend bool operator==(const Sent&, const Sent&) = default;
};

// Keeps the order in which the runs were requested.
std::vector<Sent> sentRuns(const fakes::JsonRpcServer& svc) {
  std::vector<Sent> out;
  for (const auto& r : svc.requests("QA.Run"))
    out.push_back({fakes::paramText(r, "ProjectID"), fakes::paramText(r, "WarehouseID"), fakes::paramText(r, "DbType"),
                   fakes::paramText(r, "Branch"), fakes::paramText(r, "From"), fakes::paramText(r, "To")});
  return out;
}

TEST(QARun, RequestsByFlags) {
  // Without From and To, the window is the hour ending at kNow.
  const std::string hourAgo = "2024-03-10T11:00:00Z", now = "2024-03-10T12:00:00Z";
  struct Case {
    const char* name;
    qa::RunParams params;
    std::vector<Sent> want;  // an empty project: a test project of the kind
  };
  // With no flags there is one run per fixture kind, in fixture order, on that kind's default
  // warehouse and on branch qa. The project is left empty here and checked against the kind's test
  // projects below.
  std::vector<Sent> everyKind;
  for (const auto& k : ::qx::qa::fixtures())
    everyKind.push_back({"", std::string(k.DefaultWarehouse), std::string(k.DBType), "qa", hourAgo, now});
  // A workspace slug makes the given project ID (p9) ignored. In the last case, fractional seconds
  // lose their trailing zeros (.500 becomes .5, and .000 disappears), and each bound keeps the
  // zone it was given.
  const std::vector<Case> cases = {
      {"no flags: one test run per kind", {}, everyKind},
      {"one kind, own branch",
       {.DBType = "bigquery", .Branch = "feature-x"},
       {{"", "qa-warehouse-bigquery", "bigquery", "feature-x", hourAgo, now}}},
      {"workspace: enabled projects only, in order",
       {.WorkspaceSlug = "acme", .DBType = "redshift"},
       {{"p1", "qa-warehouse-redshift", "redshift", "qa", hourAgo, now},
        {"p4", "qa-warehouse-redshift", "redshift", "qa", hourAgo, now}}},
      {"workspace wins over project",
       {.WorkspaceSlug = "acme", .ProjectID = "p9", .DBType = "db2"},
       {{"p1", "qa-warehouse-db2", "db2", "qa", hourAgo, now}, {"p4", "qa-warehouse-db2", "db2", "qa", hourAgo, now}}},
      {"workspace without enabled projects", {.WorkspaceSlug = "empty", .DBType = "redshift"}, {}},
      {"project: the fetched project's ID",
       {.ProjectID = "p9", .DBType = "snowflake"},
       {{"P9", "qa-warehouse-snowflake", "snowflake", "qa", hourAgo, now}}},
      {"window kept in its zones, fraction as needed",
       {.ProjectID = "p9",
        .DBType = "azuresqldw",
        .From = "2024-01-02T03:04:05.500+02:00",
        .To = "2024-01-01T00:00:00.000Z"},
       {{"P9", "qa-warehouse-azuresqldw", "azuresqldw", "qa", "2024-01-02T03:04:05.5+02:00",
         "2024-01-01T00:00:00Z"}}},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    serve(svc);
    fakes::Streams s;
    QA q{fakes::makeDal(svc.url()), &s.io};
    auto got = qa::Run(q, c.params, kNow);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;

    auto sent = sentRuns(svc);
    ASSERT_EQ(sent.size(), c.want.size()) << c.name;
    std::string wantOut;
    for (size_t i = 0; i < sent.size(); ++i) {
      Sent want = c.want[i];
      if (want.project.empty()) {
        // A test project: the first or second of the kind's list.
        const auto& tp = ::qx::qa::fixturesFor(want.kind)->TestProjects;
        EXPECT_TRUE(sent[i].project == tp[0] || sent[i].project == tp[1]) << c.name << ": " << sent[i].project;
        want.project = sent[i].project;
      }
      EXPECT_EQ(sent[i], want) << c.name << " #" << i;
      // The fake numbers runs from 100, so the i-th reported run has ID 100+i.
      wantOut += "QA Run " + std::to_string(100 + i) + " for " + want.kind + " requested for project " +
                 want.project + "\n";
    }
    EXPECT_EQ(s.out.str(), wantOut) << c.name;
  }
}

TEST(QARun, WireForm) {
  fakes::JsonRpcServer svc;
  serve(svc);
  fakes::Streams s;
  QA q{fakes::makeDal(svc.url()), &s.io};
  // The project ID is sent as fetched, upper-cased and with its angle brackets unescaped. The
  // default From is one hour before the given now and keeps its -05:00 zone and .25 fraction.
  ASSERT_TRUE(qa::Run(q, {.ProjectID = "p<1>", .DBType = "postgres", .Branch = "b"}, *parseRFC3339("2024-03-10T12:00:00.25-05:00")));
  // ordered_json keeps the body's key order, so the dump below checks field order and names inside
  // a one-element params array. That includes the empty WorkspaceSlug and CollectionFilter.
  const auto body = nlohmann::ordered_json::parse(svc.requests("QA.Run").at(0).body);
  EXPECT_EQ(body["method"], "QA.Run");
  EXPECT_EQ(body["params"].dump(),
            R"([{"ProjectID":"P<1>","WarehouseID":"qa-warehouse-postgres","WorkspaceSlug":"",)"
            R"("From":"2024-03-10T11:00:00.25-05:00","To":"2024-03-10T12:00:00.25-05:00","DbType":"postgres",)"
            R"("CollectionFilter":"","Branch":"b"}])");
}

TEST(QARun, ChecksBeforeAskingAndStopsAtFirstRefusal) {
  struct Case {
    const char* name;
    qa::RunParams params;
    std::string wantError;  // a prefix when it ends with ": "
    size_t wantRuns;
    std::string wantOut;
  };
  // Kinds match case-sensitively, and a workspace or project needs a kind. azuresqldb is refused
  // like an unknown kind, and From or To without a zone fails to parse. All of these stop before
  // any QA.Run, while a refused run counts as one call.
  const std::vector<Case> cases = {
      {"unknown kind", {.DBType = "mysql"}, "unrecognized db type mysql", 0, ""},
      {"kind in another case", {.DBType = "Redshift"}, "unrecognized db type Redshift", 0, ""},
      {"workspace needs a kind", {.WorkspaceSlug = "acme"}, "db type is required for QA run for workspace", 0, ""},
      {"project needs a kind", {.ProjectID = "p1"}, "db type is required for QA run for workspace", 0, ""},
      {"azuresqldb has no QA warehouse",
       {.ProjectID = "p1", .DBType = "azuresqldb"},
       "unrecognized db type azuresqldb",
       0,
       ""},
      {"unknown workspace", {.WorkspaceSlug = "nope", .DBType = "redshift"}, "error getting workspace: not found", 0,
       ""},
      {"unknown project", {.ProjectID = "missing", .DBType = "redshift"}, "error getting project: not found", 0, ""},
      {"from without zone", {.From = "2024-01-02T03:04:05"}, "error parsing date: ", 0, ""},
      {"to not a time", {.To = "yesterday"}, "error parsing date: ", 0, ""},
      {"refused run", {.ProjectID = "refused", .DBType = "redshift"}, "error creating QA run: QA busy", 1, ""},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    serve(svc);
    fakes::Streams s;
    QA q{fakes::makeDal(svc.url()), &s.io};
    auto got = qa::Run(q, c.params, kNow);
    ASSERT_FALSE(got) << c.name;
    // Parse errors carry the parser's own detail after the colon, so only the prefix is fixed.
    if (c.wantError.ends_with(": ")) {
      EXPECT_TRUE(got.error().message.starts_with(c.wantError)) << c.name << ": " << got.error().message;
    } else {
      EXPECT_EQ(got.error().message, c.wantError) << c.name;
    }
    EXPECT_EQ(svc.callCount("QA.Run"), c.wantRuns) << c.name;
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
  }

  // Runs asked for before a refusal stay asked for and reported.
  fakes::JsonRpcServer svc;
  // QA.Run is left out so that the handler below can refuse the second call.
  serve(svc, false);
  svc.onHandler("QA.Run", [n = std::make_shared<int>(0)](const fakes::Request&) {
    return ++*n == 2 ? Answer::error("no capacity") : Answer::result({{"ID", 7}});
  });
  fakes::Streams s;
  QA q{fakes::makeDal(svc.url()), &s.io};
  // Workspace acme has two enabled projects, p1 and p4. The run for p1 is made and printed before
  // p4 is refused, and the error is returned without taking back the first run.
  auto got = qa::Run(q, {.WorkspaceSlug = "acme", .DBType = "db2"}, kNow);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "error creating QA run: no capacity");
  EXPECT_EQ(svc.callCount("QA.Run"), 2u);
  EXPECT_EQ(s.out.str(), "QA Run 7 for db2 requested for project p1\n");
}

TEST(QARun, TestProjectIsFirstOrSecondAtRandom) {
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  QA q{fakes::makeDal(svc.url()), &s.io};
  std::map<std::string, std::set<std::string>> picked;
  // Across 64 seeds, each kind must pick both its first and its second test project. The seed is
  // the only source of choice, so the result repeats.
  for (uint64_t seed = 0; seed < 64; ++seed) {
    // There are no flags and no server handlers: building requests for test projects asks the
    // service for nothing, as the zero request count below confirms.
    auto reqs = qa::getQARequests(q, {}, kNow, kNow, "qa", seed);
    ASSERT_TRUE(reqs);
    // Six requests, one for each fixture kind.
    ASSERT_EQ(reqs->size(), 6u);
    for (const auto& r : *reqs) picked[r.DbType].insert(r.ProjectID);
  }
  for (const auto& k : ::qx::qa::fixtures())
    EXPECT_EQ(picked[std::string(k.DBType)],
              (std::set<std::string>{std::string(k.TestProjects[0]), std::string(k.TestProjects[1])}))
        << k.DBType;
  EXPECT_EQ(svc.requests().size(), 0u);
}

// A leading + or - parses as a sign, and the signed value is what gets sent. A value past the
// int64 range is refused before any call, and rejected arguments are shown quoted with their
// control bytes escaped.
TEST(QAStatus, ReportsTheOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    json answer;  // null: the service fails with "boom"
    std::string wantOut;
    std::string wantError;
    int64_t wantID = 0;  // the ID asked for; 0: no call
  };
  // A running task reports only that it is running, whatever its ExitCode. A finished failure
  // prints its exit code, task ARN, warehouse, project and both group IDs, as this record
  // supplies.
  const json failed = {{"ProjectID", "p1"}, {"WarehouseID", "w1"},  {"IsRunning", false},
                       {"ExitCode", 3},     {"QAARN", "arn:aws:ecs:us-east-1:1:task/qa/t1"},
                       {"QAGroupID", "g-qa"}, {"GroupID", "g-master"}};
  // The project ID holds a space and a semicolon, so it is printed single-quoted, ready to paste
  // into a shell. The empty master group leaves -r with nothing after it, and the exit code is
  // negative.
  json oddFailed = failed;
  oddFailed["ProjectID"] = "p 1;rm";
  oddFailed["GroupID"] = "";
  oddFailed["ExitCode"] = -1;
  const std::vector<Case> cases = {
      {"no argument", {}, {}, "", "Unrecognized parameters, just <qaID> is accepted"},
      {"two arguments", {"1", "2"}, {}, "", "Unrecognized parameters, just <qaID> is accepted"},
      {"not a number", {"abc"}, {}, "", R"("abc" is not a valid QA ID)"},
      {"control characters quoted", {"1\x1b[2J\n"}, {}, "", R"("1\x1b[2J\n" is not a valid QA ID)"},
      {"too large", {"99999999999999999999"}, {}, "", R"("99999999999999999999" is not a valid QA ID)"},
      {"running", {"+42"}, {{"IsRunning", true}, {"ExitCode", 1}}, "QA is still running\n", "", 42},
      {"failed",
       {"-5"},
       failed,
       "The run finished with exit code 3.\n"
       "Run \"pellork arn:aws:ecs:us-east-1:1:task/qa/t1\" to get more info\n"
       "Master run: zindle prod quorvex sync -w w1 -p p1 -r g-master\n"
       "QA run: zindle prod quorvex sync -w w1 -p p1 -r g-qa\n",
       "",
       -5},
      {"failed, values quoted for pasting",
       {"5"},
       oddFailed,
       "The run finished with exit code -1.\n"
       "Run \"pellork arn:aws:ecs:us-east-1:1:task/qa/t1\" to get more info\n"
       "Master run: zindle prod quorvex sync -w w1 -p 'p 1;rm' -r \n"
       "QA run: zindle prod quorvex sync -w w1 -p 'p 1;rm' -r g-qa\n",
       "",
       5},
      {"finished: results indented and sorted, exact",
       {"6"},
       json::parse(R"({"IsRunning":false,"ExitCode":0,"Results":{"z":[1,2.5],"a":{"ok":true,"e":{}},)"
                   R"("big":9007199254740993,"t":"<x>"}})"),
       "{\n  \"a\": {\n    \"e\": {},\n    \"ok\": true\n  },\n  \"big\": 9007199254740993,\n"
       "  \"t\": \"\\u003cx\\u003e\",\n  \"z\": [\n    1,\n    2.5\n  ]\n}\n",
       "",
       6},
      {"finished without results", {"6"}, {{"ExitCode", 0}, {"Results", nullptr}}, "null\n", "", 6},
      // C1 controls (CSI opens escape sequences on many terminals) are
      // escaped as ESC is: the same JSON, nothing for the terminal to obey.
      {"finished: control characters in results escaped",
       {"7"},
       json::parse(R"({"ExitCode":0,"Results":{"m\u009b":"\u009b2J\u0085\u001b[31m\u00a0"}})"),
       "{\n  \"m\\u009b\": \"\\u009b2J\\u0085\\u001b[31m\xc2\xa0\"\n}\n",
       "",
       7},
      {"service error", {"8"}, nullptr, "", "error getting status for QA run: boom", 8},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    if (c.answer.is_null())
      svc.onError("QA.Status", "boom");
    else
      svc.onResult("QA.Status", c.answer);
    if (c.wantID == 0) svc.allowUnused();  // refused before the call
    fakes::Streams s;
    QA q{fakes::makeDal(svc.url()), &s.io};
    auto got = qa::Status(q, c.args);
    if (c.wantError.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.wantError) << c.name;
    }
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    const auto calls = svc.requests("QA.Status");
    if (c.wantID == 0) {
      EXPECT_TRUE(calls.empty()) << c.name;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.name;
      // The ID goes out as a JSON number, the parsed value rather than the argument text.
      EXPECT_EQ(calls[0].params, (json{{"ID", c.wantID}})) << c.name;
    }
  }
}

// Every malformed answer becomes a single-line error with the status prefix and prints nothing. A
// non-JSON body names the HTTP status, and a null result has its own message. For garbage or a
// mistyped ExitCode, only the prefix is fixed.
TEST(QAStatus, BadAnswersAreOneLineErrors) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"html error page", 502, "<html>bad gateway</html>",
       "error getting status for QA run: jsonrpc: received non json response, with status 502"},
      {"garbage", 200, "\x01\x02 not json", "error getting status for QA run: "},
      {"exit code of the wrong type", 200, R"({"id":1,"result":{"ExitCode":"three"},"error":null})",
       "error getting status for QA run: "},
      {"null result", 200, R"({"id":1,"result":null,"error":null})",
       "error getting status for QA run: result is null"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.onRaw("QA.Status", c.status, c.body);
    fakes::Streams s;
    QA q{fakes::makeDal(svc.url()), &s.io};
    auto got = qa::Status(q, {"1"});
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().message.starts_with(c.wantError)) << c.name << ": " << got.error().message;
    EXPECT_EQ(got.error().message.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(s.out.str(), "") << c.name;
  }
}

TEST(QAStatus, LostOutputIsAnError) {
  fakes::JsonRpcServer svc;
  // serve below does not register QA.Status, so this answer stays in place.
  svc.onResult("QA.Status", {{"ExitCode", 0}, {"Results", {{"a", 1}}}});
  serve(svc);
  fakes::Streams s;
  // badbit makes every write to out fail, and both commands must return that failure instead of
  // succeeding.
  s.out.setstate(std::ios::badbit);
  QA q{fakes::makeDal(svc.url()), &s.io};
  auto status = qa::Status(q, {"1"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "error writing to stdout: write failed");
  auto run = qa::Run(q, {.ProjectID = "p1", .DBType = "db2"}, kNow);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "error writing to stdout: write failed");
}

TEST(QACommand, FlagsAndArguments) {
  fakes::JsonRpcServer svc;
  serve(svc);
  svc.onResult("QA.Status", {{"IsRunning", true}});
  fakes::Streams s;
  QA q{fakes::makeDal(svc.url()), &s.io};
  cmdline::Command root("quorvex", "");
  root.add(newQACommand(q));

  // Only p1's request is checked, though p4 is also enabled. The trailing extra argument is
  // accepted, and -f and -t pass through in the zones they were given.
  ASSERT_TRUE(cmdline::execute(root, {"qa", "run", "-W", "acme", "-d", "postgres", "-b", "fix", "-f",
                                  "2024-01-01T00:00:00Z", "-t", "2024-01-01T01:00:00+01:00", "extra"},
                           s.io));
  EXPECT_EQ(sentRuns(svc).at(0),
            (Sent{"p1", "qa-warehouse-postgres", "postgres", "fix", "2024-01-01T00:00:00Z", "2024-01-01T01:00:00+01:00"}));

  ASSERT_TRUE(cmdline::execute(root, {"qa", "status", "12"}, s.io));
  // The status ID arrives as the number 12, parsed from the positional argument.
  EXPECT_EQ(svc.requests("QA.Status").at(0).params["ID"], 12);
  auto noArg = cmdline::execute(root, {"qa", "status"}, s.io);
  ASSERT_FALSE(noArg);
  EXPECT_EQ(noArg.error().message, "Unrecognized parameters, just <qaID> is accepted");

  auto* qaCmd = root.child("qa");
  ASSERT_NE(qaCmd, nullptr);
  EXPECT_EQ(qaCmd->shortHelp(), "Manage QA runs");
  // The qa group only holds subcommands and cannot run on its own.
  EXPECT_FALSE(qaCmd->runnable());
  auto* run = qaCmd->child("run");
  EXPECT_EQ(run->shortHelp(), "Starts a QA run.");
  EXPECT_EQ(qaCmd->child("status")->shortHelp(), "Retrieves the status for a QA run.");
  // The run flags are persistent, so they are looked up there rather than among the plain flags.
  auto& pf = run->persistentFlags();
  EXPECT_EQ(pf.find("workspace-slug")->usage, "will run all enabled projects for the workspace workspace");
  EXPECT_EQ(pf.find("branch")->usage, "specific branch to QA. By default `qa`");
  EXPECT_EQ(pf.find("from")->usage, "qa lower bound (formatted as 2006-01-02T15:04:05Z07:00). Default one hour ago");
  EXPECT_EQ(pf.find("to")->usage, "qa upper bound (formatted as 2006-01-02T15:04:05Z07:00), Default now");
  EXPECT_EQ(pf.findShort('d')->name, "db-type");
  EXPECT_EQ(pf.findShort('p')->name, "project-id");
}

}  // namespace
}  // namespace qx::cmd
