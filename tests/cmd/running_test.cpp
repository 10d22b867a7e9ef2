// `running` against the fake services: the list calls, the merge and kind
// filter, the table and the error chains.
#include "cmd/running.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "cmd/shared/prompter.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"
#include "fakes/text.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using nlohmann::json;

// Drops the line break that follows R"( so drawings line up in the source.
using fakes::drawing;

json sync(const char* taskID, const char* kind, const char* type, int64_t runID, const char* group,
          const char* started) {
  return {{"WarehouseID", "W1"}, {"ProjectID", "P1"}, {"DatabaseKind", kind}, {"Type", type}, {"RunID", runID},
          {"TaskID", taskID},    {"RunGroup", group},  {"StartedAt", started}};
}

void serveLists(fakes::JsonRpcServer& svc) {
  // The t0 run's kind is the capitalised "Redshift", so a kind filter on "redshift" that compares
  // exactly leaves it out; the first expected table shows that it does.
  const json runs = json::array({sync("t3", "redshift", "run", 1714557600, "g1", "2024-05-01T10:00:00Z"),
                                 sync("t1", "postgres", "run", 1714557000, "", "2024-05-01T09:50:00Z"),
                                 sync("t0", "Redshift", "run", 1714556000, "", "2024-05-01T09:33:20Z")});
  const json replays = json::array({sync("t4", "redshift", "replay", 1714550000, "", "2024-05-01T07:53:20Z"),
                                    sync("t2", "redshift", "replay", 1714551000, "", "2024-05-01T08:10:00Z")});
  // The handler picks its list by the request's "type" param: "run" gets the three runs, and any
  // other value, or none at all, gets the two replays, in the order they are listed here.
  svc.onHandler("TaskRunner.List", [=](const fakes::Request& r) {
    return Answer::result({{"tasks", r.params.value("type", "") == "run" ? runs : replays}});
  });
}

// Fixed "now" for the STARTED column: the t3 run started 600 seconds before it, which the table
// renders as "10 minutes ago".
const Time kRunningNow = Time::fromUnix(1714558200);  // 2024-05-01T10:10:00Z

TEST(RunningCommand, Tables) {
  struct Case {
    const char* name;
    RunningParams params;
    std::string want;
  };
  // Case 1: with no RunType both lists are read and merged. The kind filter then drops t1
  // (postgres) and t0 (Redshift), and the rest sort by task ID t2, t3, t4, which puts run
  // 1714557600 between the two replays. Case 2: one RunType reads one list and keeps the service's
  // order, t4 then t2. Case 3: an empty result prints a message, not an empty table.
  const std::vector<Case> cases = {
      {"runs and replays of one kind, by task ID", {.WarehouseKind = "redshift"}, drawing(R"(
+------------------+------------+--------+------------+-----------+----------------+
| WAREHOUSE (KIND) | PROJECT ID |  TYPE  |   RUN ID   | RUN GROUP |    STARTED     |
+------------------+------------+--------+------------+-----------+----------------+
| W1 (redshift)    | P1         | replay | 1714551000 |           | 2 hours ago    |
| W1 (redshift)    | P1         | run    | 1714557600 | g1        | 10 minutes ago |
| W1 (redshift)    | P1         | replay | 1714550000 |           | 2 hours ago    |
+------------------+------------+--------+------------+-----------+----------------+
)")},
      {"replays in the service's order", {.RunType = "replay"}, drawing(R"(
+------------------+------------+--------+------------+-----------+-------------+
| WAREHOUSE (KIND) | PROJECT ID |  TYPE  |   RUN ID   | RUN GROUP |   STARTED   |
+------------------+------------+--------+------------+-----------+-------------+
| W1 (redshift)    | P1         | replay | 1714550000 |           | 2 hours ago |
| W1 (redshift)    | P1         | replay | 1714551000 |           | 2 hours ago |
+------------------+------------+--------+------------+-----------+-------------+
)")},
      {"nothing of that kind", {.WarehouseKind = "bigquery"}, "no syncs found\n"},
  };
  // Each case gets a fresh fake service and fresh streams, so requests and output never carry over
  // between cases.
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    serveLists(svc);
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url()), &s.io};
    // Running takes "now" as an argument, so the relative STARTED text is fixed for the test.
    auto got = Running(r, c.params, kRunningNow);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(s.out.str(), c.want) << c.name;
  }
}

TEST(RunningCommand, ColoursAndPicker) {
  fakes::JsonRpcServer svc;
  serveLists(svc);
  // One warehouse in the database lets the picker choose it without asking.
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "solo", true)});
  fakes::Streams s("", /*color=*/true);
  Runner r{fakes::makeDal(svc.url()), &s.io};
  // A workspace slug with no warehouse ID sends the command through the picker, and RunType "run"
  // means only the run list is read.
  ASSERT_TRUE(Running(r, {.WorkspaceSlug = "acme", .RunType = "run"}, kRunningNow));
  const std::string out = s.out.str();
  EXPECT_NE(out.find("Automatically picking only available warehouse: w1"), std::string::npos) << out;
  // Kind colours follow the exact kind string: lowercase redshift is red, postgres is magenta, and
  // t0's capitalised "Redshift" gets no colour at all.
  EXPECT_NE(out.find("W1 (\x1b[31mredshift\x1b[0m)"), std::string::npos) << out;
  EXPECT_NE(out.find("W1 (\x1b[35mpostgres\x1b[0m)"), std::string::npos) << out;
  EXPECT_NE(out.find("W1 (Redshift)"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[32mrun\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[36mg1\x1b[0m"), std::string::npos) << out;
  // There is a single call because RunType asks for one list. Its params carry the picked
  // warehouse's ID, w1, and not W1 from the records.
  ASSERT_EQ(svc.callCount("TaskRunner.List"), 1u);
  EXPECT_EQ(svc.requests("TaskRunner.List")[0].params, json({{"warehouse_id", "w1"}, {"type", "run"}}));
}

// A prompter that keeps what it is shown and has no answers.
class Recorder final : public Prompter {
 public:
  const Palette& pal() const override { return pal_; }
  void show(std::string_view text) override { shown += text; }
  // Any question fails with "EOF", so the test passes only if the picker chooses without asking.
  Result<std::string> readAnswer() override { return fail("EOF"); }
  // Collects everything shown, in order, so the test can search the picker's messages.
  std::string shown;

 private:
  Palette pal_{false};
};

TEST(RunningCommand, AsksThroughTheRunnersPrompter) {
  // The picker talks to the prompter the Runner holds; only the table goes
  // to the Runner's output.
  fakes::JsonRpcServer svc;
  serveLists(svc);
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "solo", true)});
  fakes::Streams s;
  auto recorder = std::make_shared<Recorder>();
  // The third Runner argument replaces the prompter, so the picker's messages go to the recorder
  // instead of s.out.
  Runner r{fakes::makeDal(svc.url()), &s.io, recorder};
  ASSERT_TRUE(Running(r, {.WorkspaceSlug = "acme", .RunType = "run"}, kRunningNow));
  EXPECT_NE(recorder->shown.find("Automatically picking only available warehouse: w1\n"), std::string::npos)
      << recorder->shown;
  // The table still goes to s.out, but the auto-pick message must not.
  EXPECT_EQ(s.out.str().find("Automatically picking"), std::string::npos) << s.out.str();
  EXPECT_NE(s.out.str().find("W1 (redshift)"), std::string::npos) << s.out.str();
}

// Each expected message shows the prefix added by the layer the error passed through.
TEST(RunningCommand, ErrorChains) {
  struct Case {
    const char* name;
    RunningParams params;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"picker", {.WorkspaceSlug = "nope"}, "unable to get warehouse: unable to find workspace: not found"},
      {"list", {.WarehouseID = "W1"}, "unable to get running syncs: list down"},
      {"list of one type", {.RunType = "run"}, "unable to get running syncs: list down"},
  };
  // The picker case fails before any list call. The two list cases fail at TaskRunner.List,
  // whether both lists or one is asked for.
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    fakes::serveDatabase(svc, {});
    svc.onError("TaskRunner.List", "list down");
    fakes::Streams s;
    Runner r{fakes::makeDal(svc.url()), &s.io};
    auto got = Running(r, c.params, kRunningNow);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.wantError) << c.name;
  }
}

TEST(RunningCommand, FlagsAreBound) {
  fakes::JsonRpcServer svc;
  // A null tasks list is read as no syncs, so the command prints "no syncs found".
  svc.onResult("TaskRunner.List", {{"tasks", nullptr}});
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};
  cmdline::Command root("quorvex", "");
  root.add(newRunningCommand(r));
  // -w, -g and -t reach the service as warehouse_id, group and type. -k redshift is not sent: the
  // kind is applied to the answer, not to the request.
  ASSERT_TRUE(cmdline::execute(root, {"running", "-w", "W1", "-k", "redshift", "-g", "g7", "-t", "replay"}, s.io));
  EXPECT_EQ(s.out.str(), "no syncs found\n");
  ASSERT_EQ(svc.callCount("TaskRunner.List"), 1u);
  EXPECT_EQ(svc.requests("TaskRunner.List")[0].params,
            json({{"warehouse_id", "W1"}, {"group", "g7"}, {"type", "replay"}}));
}

}  // namespace
}  // namespace qx::cmd
