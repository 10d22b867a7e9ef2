// `run` against the fake services: the projects it asks for, the already
// running case, the pickers, the request it sends and every error chain.
#include "cmd/run.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "cmd/shared/run_common.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using nlohmann::json;

// Builds n redshift warehouses w1..wn named name1..namen, served as workspace acme's warehouses.
std::vector<json> warehouses(int n) {
  std::vector<json> out;
  for (int i = 1; i <= n; ++i)
    out.push_back(fakes::plainWarehouse("w" + std::to_string(i), "db-redshift", "name" + std::to_string(i), true));
  return out;
}

// A task runner that refuses projects named "busy" as already running, fails
// projects named "bad", and starts the others as run 1562000000.
void serveTaskRunner(fakes::JsonRpcServer& svc) {
  // Only the exact text "Task already running" counts as the already-running case. The "bad"
  // answer with a trailing "!" is an ordinary failure that stops the command.
  svc.onHandler("TaskRunner.Run", [](const fakes::Request& r) {
    const std::string project = r.params.value("project_id", "");
    if (project == "busy") return Answer::error("Task already running");
    if (project == "bad") return Answer::error("Task already running!");
    return Answer::result({{"group_id", 1562000000}});
  });
}

// Lists "warehouse/project" for each TaskRunner.Run request, in the order received.
std::vector<std::string> runsRequested(const fakes::JsonRpcServer& svc) {
  std::vector<std::string> out;
  for (const auto& r : svc.requests("TaskRunner.Run"))
    out.push_back(r.params.value("warehouse_id", "") + "/" + r.params.value("project_id", ""));
  return out;
}

TEST(RunCommand, ProjectsWarehousesAndErrors) {
  struct Case {
    const char* name;
    RunParams params;
    int warehouses;  // of workspace acme
    int projects;    // of its workspace
    std::string input;
    std::vector<std::string> wantRuns;
    std::string wantError;  // empty: success
    std::optional<std::string> wantOut;  // not checked when absent
  };
  const std::string hint = "zindle prod quorvex sync -w W1 -p P2 -r 1562000000\n";
  // Picker input is a zero-based index: "1" picks w2 of three. With one warehouse nothing is read
  // for it, and "-1" yields runs for both projects. "P2;reboot" is single-quoted in the hint. A
  // skipped busy project prints a note and the loop moves on. The "bad" refusal ends the command
  // before P3, after P2's success was already printed.
  const std::vector<Case> cases = {
      {"already running project skipped", {.WarehouseID = "W1", .ProjectIDs = {"busy", "P2"}}, 0, 0, "",
       {"W1/busy", "W1/P2"}, "",
       "task already running for project busy (warehouse W1)\nrun requested successfully!\n" + hint},
      {"warehouse without projects requests nothing", {.WarehouseID = "W1"}, 0, 0, "", {}, "", ""},
      {"hint quotes a value that is not a plain word", {.WarehouseID = "W1", .ProjectIDs = {"P2;reboot"}}, 0, 0, "",
       {"W1/P2;reboot"}, "", "run requested successfully!\nzindle prod quorvex sync -w W1 -p 'P2;reboot' -r 1562000000\n"},
      {"nothing given requests nothing", {}, 0, 0, "", {}, "", ""},
      {"other refusal stops the command", {.WarehouseID = "W1", .ProjectIDs = {"P2", "bad", "P3"}}, 0, 0, "",
       {"W1/P2", "W1/bad"}, "unable to start run: Task already running!", "run requested successfully!\n" + hint},
      {"warehouse picked, projects given", {.WorkspaceSlug = "acme", .ProjectIDs = {"P1"}}, 3, 2, "1\n",
       {"w2/P1"}, "", std::nullopt},
      {"single warehouse and all projects picked", {.WorkspaceSlug = "acme"}, 1, 2, "-1\n", {"w1/p1", "w1/p2"}, "",
       std::nullopt},
      {"given warehouse, single project picked", {.WarehouseID = "w3", .WorkspaceSlug = "acme"}, 3, 1, "",
       {"w3/p1"}, "",
       "Automatically picking only available project: p1\n\nrun requested successfully!\n"
       "zindle prod quorvex sync -w w3 -p p1 -r 1562000000\n"},
      {"unknown workspace", {.WorkspaceSlug = "nope"}, 2, 0, "", {},
       "unable to get warehouse: unable to find workspace: not found", ""},
      {"warehouse picker ends with the input", {.WorkspaceSlug = "acme"}, 2, 0, "", {},
       "unable to get warehouse: unable to pick warehouse: EOF", std::nullopt},
      {"unknown warehouse", {.WarehouseID = "w9", .WorkspaceSlug = "acme"}, 2, 0, "", {},
       "unable to get projects: unable to find projects: not found", ""},
      {"warehouse without projects", {.WarehouseID = "w1", .WorkspaceSlug = "acme"}, 2, 0, "", {},
       "unable to get projects: no projects to pick from", "\n"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    // Serves c.warehouses warehouses plus c.projects projects p1..pn for whatever workspace is
    // asked.
    fakes::serveDatabase(svc, warehouses(c.warehouses));
    json projects = json::array();
    for (int i = 1; i <= c.projects; ++i)
      projects.push_back(fakes::project("p" + std::to_string(i), "slug" + std::to_string(i)));
    svc.onResult("Project.GetAllByWorkspace", projects);
    serveTaskRunner(svc);
    // The input text feeds the pickers; empty input makes a picker end with EOF.
    fakes::Streams s(c.input);
    Runner r{fakes::makeDal(svc.url()), &s.io};

    auto got = cmd::Run(r, c.params);
    if (c.wantError.empty()) {
      // On success got.error() is only streamed if the expectation fails.
      EXPECT_TRUE(got) << c.name << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.wantError) << c.name;
    }
    if (c.wantOut) {
      EXPECT_EQ(s.out.str(), *c.wantOut) << c.name;
    }
    EXPECT_EQ(runsRequested(svc), c.wantRuns) << c.name;
  }
}

// Given projects, only the warehouse picker is shown and the project list is never fetched.
TEST(RunCommand, PickersShowOnlyForWhatIsMissing) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, warehouses(2));
  serveTaskRunner(svc);
  // "0" picks the first of the two warehouses.
  fakes::Streams s("0\n");
  Runner r{fakes::makeDal(svc.url()), &s.io};
  ASSERT_TRUE(cmd::Run(r, {.WorkspaceSlug = "acme", .ProjectIDs = {"P1"}}));
  EXPECT_NE(s.out.str().find("[?] Pick a warehouse: "), std::string::npos) << s.out.str();
  EXPECT_EQ(s.out.str().find("[?] Pick a project: "), std::string::npos) << s.out.str();
  EXPECT_EQ(svc.callCount("Project.GetAllByWorkspace"), 0u);
}

// A warehouse whose id is empty is rejected after picking, so no run is requested. With only one
// warehouse no input is needed to reach that point.
TEST(RunCommand, EmptyWarehouseChoiceIsAnError) {
  fakes::JsonRpcServer svc;
  svc.allowUnused();  // the cases that stop early leave later answers unused
  fakes::serveDatabase(svc, {fakes::plainWarehouse("", "db-redshift", "nameless", true)});
  serveTaskRunner(svc);
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};
  auto got = cmd::Run(r, {.WorkspaceSlug = "acme", .ProjectIDs = {"P1"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "unable to get warehouse");
  EXPECT_EQ(svc.callCount("TaskRunner.Run"), 0u);
}

TEST(RunCommand, FlagsBecomeTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the params sent, keys in order
  };
  // Every run request begins with these keys. Unlike replay, it ends at "Notify", with no time
  // bounds.
  const std::string head =
      R"({"project_id":"P1","warehouse_id":"W1","database_kind":"","events_scanner_task_def":"",)"
      R"("objects_scanner_task_def":"","event_downloader_task_def":"","downloader_task_def":"",)"
      R"("processor_task_def":"","loader_task_def":"","processor_s3_bucket":"",)";
  // Case two shows -e and -o both set their exclusions and the positional "extra-arg" is ignored.
  // Case three shows a comma-separated --collection is split, snake-cased and sorted.
  const std::vector<Case> cases = {
      {{"run", "-w", "W1", "-p", "P1"},
       head + R"("schema_name_override":"","dry_run":"","log_level":"","collection_filter":null,"run_group":"",)"
              R"("exclude_events_data":false,"exclude_objects_data":false,"version_channel":"","Notify":""})"},
      {{"run", "-w", "W1", "-p", "P1", "-c", "pages", "-c", "Order Completed", "-e", "-o", "-g", "g1", "-v", "qa",
        "-s", "custom", "-d", "extra-arg"},
       head + R"("schema_name_override":"custom","dry_run":"","log_level":"debug",)"
              R"("collection_filter":["order_completed","pages"],"run_group":"g1","exclude_events_data":true,)"
              R"("exclude_objects_data":true,"version_channel":"qa","Notify":""})"},
      {{"run", "--warehouse-id=W1", "--project-id", "P1", "--only-events", "--collection", "userId,APIKey"},
       head + R"("schema_name_override":"","dry_run":"","log_level":"","collection_filter":["apikey","user_id"],)"
              R"("run_group":"","exclude_events_data":false,"exclude_objects_data":true,"version_channel":"",)"
              R"("Notify":""})"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    serveTaskRunner(svc);
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url()), &s.io};
    cmdline::Command root("quorvex", "");
    root.add(newRunCommand(r));
    auto got = cmdline::execute(root, c.args, s.io);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(svc.callCount("TaskRunner.Run"), 1u);
    EXPECT_EQ(nlohmann::ordered_json::parse(svc.requests("TaskRunner.Run")[0].body)["params"][0].dump(), c.want);
  }
}

// A task runner that reads the request for P2 and then drops the kept-alive
// connection (closing it, or resetting it) may have started the run: the
// request is not sent again, and the command ends with the usual error.
TEST(RunCommand, ARunRequestIsNeverSentTwice) {
  // Runs once with the connection closed and once with it reset.
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    fakes::JsonRpcServer svc;
    svc.onHandler("TaskRunner.Run", [reset](const fakes::Request& r) {
      // P1 succeeds first, so P2 is sent over the kept-alive connection that then drops.
      if (r.params.value("project_id", "") == "P2") return Answer::hangUp(reset);
      return Answer::result({{"group_id", 1562000000}});
    });
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url()), &s.io};
    cmdline::Command root("quorvex", "");
    root.add(newRunCommand(r));
    auto got = cmdline::execute(root, {"run", "-w", "W1", "-p", "P1,P2"}, s.io);
    ASSERT_FALSE(got);
    // The transport error is wrapped as an HTTP Post failure naming the service URL.
    EXPECT_TRUE(got.error().message.starts_with("unable to start run: Post \"" + svc.url() + "\": "))
        << got.error().message;
    // Each request reached the service once. (libcurl may still open a new
    // connection for its re-send before the transport refuses to send on it.)
    EXPECT_EQ(runsRequested(svc), (std::vector<std::string>{"W1/P1", "W1/P2"}));
  }
}

// Capital runs stay one word unless a lowercase letter follows a capital ("APIKey" gives apikey,
// "userID" gives user_id). Digits followed by a capital split ("v2Event"). Repeated, leading and
// trailing separators collapse or drop.
TEST(RunCommon, SnakeCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"userId", "user_id"},
      {"OrderCompleted", "order_completed"},
      {"Order Completed", "order_completed"},
      {"order_completed", "order_completed"},
      {"APIKey", "apikey"},
      {"page-view", "page_view"},
      {"_private", "private"},
      {"a_1B", "a_1b"},
      {"", ""},
      {"pages2", "pages2"},
      {"ID", "id"},
      {"userID", "user_id"},
      {"a__b", "a_b"},
      {"trailing_", "trailing"},
      {"Order  Completed!", "order_completed"},
      {"a_bC", "a_b_c"},
      {"caf\xc3\xa9Open", "caf_open"},  // bytes of non-ASCII characters separate words
      {"v2Event", "v2_event"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(toSnakeCase(in), want) << in;

  // Collections are snake-cased and sorted, and duplicates are kept.
  EXPECT_EQ(normalizeCollections({"pages", "Order Completed", "pages", "APIKey"}),
            (std::vector<std::string>{"apikey", "order_completed", "pages", "pages"}));
  EXPECT_TRUE(normalizeCollections({}).empty());
}

// Full needs both bounds empty and ignores them. Reversed bounds are accepted. A missing bound or
// a form with seconds fails with the parser's own message.
TEST(RunCommon, TimeRange) {
  const Time now = *parseRFC3339("2024-05-01T10:20:30+02:00");
  const std::string unreadable = parseMinuteForm("").error().message;
  struct Case {
    bool full;
    const char* from;
    const char* to;
    const char* wantFrom;  // nullptr: error
    const char* wantTo;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {true, "", "", "2015-01-01T00:00", "2024-05-01T10:20", ""},
      {true, "2019-01-01T00:00", "", nullptr, nullptr, "do not specify from and to in addition to full"},
      {true, "", "2019-01-01T00:00", nullptr, nullptr, "do not specify from and to in addition to full"},
      {false, "2019-02-01T00:00", "2019-01-01T13:05", "2019-02-01T00:00", "2019-01-01T13:05", ""},
      {false, "", "2019-01-01T00:00", nullptr, nullptr, unreadable},
      {false, "2019-01-01T00:00", "", nullptr, nullptr, unreadable},
      {false, "2019-01-01T00:00", "2019-01-01T00:00:00", nullptr, nullptr,
       parseMinuteForm("2019-01-01T00:00:00").error().message},
  };
  for (const auto& c : cases) {
    auto got = getTimeRange(c.full, c.from, c.to, now);
    if (!c.wantFrom) {
      ASSERT_FALSE(got) << c.from << " " << c.to;
      EXPECT_EQ(got.error().message, c.wantError);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->first.minuteForm(), c.wantFrom);
    // The lower bound carries offset 0 in every success case. The full range's upper bound, by
    // contrast, is now's +02:00 clock reading, 10:20 rather than 08:20.
    EXPECT_EQ(got->first.offset, 0);
    EXPECT_EQ(got->second.minuteForm(), c.wantTo);
  }
}

}  // namespace
}  // namespace qx::cmd
