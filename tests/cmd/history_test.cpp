// `history` against the fake services: newest first, the history time form,
// the rounded durations, replay ranges, the loader exit codes (one
// "Tasks.List" per row) and the error chains.
#include "cmd/history.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "print/duration.h"
#include "fakes/text.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using nlohmann::json;

using fakes::drawing;

// A completed sync as the history service reports it. range is null unless given, which leaves the
// replay range cell empty.
json completed(int64_t runID, const char* started, const char* finished, const char* tag,
               json range = nullptr) {
  return {{"WarehouseID", "W1"}, {"ProjectID", "P1"},    {"RunID", runID},          {"RunType", "run"},
          {"ReplayRange", range}, {"StartedAt", started}, {"FinishedAt", finished}, {"LoaderTaskTag", tag}};
}

// A loader task with a single container; only its startedAt and that container's exit code matter
// here.
json containerTask(const char* started, int exitCode) {
  return {{"startedAt", started}, {"containers", json::array({{{"exitCode", exitCode}}})}};
}

// Loader tasks by started-by tag: "mixed" exited 0 and then 2, "none" has no
// tasks, "broken" cannot be read.
void serveLoaderTasks(fakes::JsonRpcServer& svc) {
  // The answer depends only on the startedBy param. A request without it gets the empty list, like
  // "none".
  svc.onHandler("Tasks.List", [](const fakes::Request& r) {
    const std::string tag = r.params.value("startedBy", "");
    if (tag == "broken") return Answer::error("state unavailable");
    // The tasks come latest first (10:05 exit 2, 10:01 exit 0), yet the table shows "0, 2", so
    // codes are ordered by start time, earliest first.
    if (tag == "mixed")
      return Answer::result({{"tasks", json::array({containerTask("2024-05-01T10:05:00Z", 2),
                                                    containerTask("2024-05-01T10:01:00Z", 0)})}});
    return Answer::result({{"tasks", json::array()}});
  });
}

TEST(HistoryCommand, Table) {
  fakes::JsonRpcServer svc;
  svc.onResult(
      "TaskRunner.History",
      {{"CompletedSyncs",
        json::array({
            completed(1714550000, "2024-05-01T08:00:00Z", "2024-05-01T08:59:59.6Z", "mixed"),
            completed(1714560000, "2024-05-01T12:00:00+02:00", "2024-05-01T12:00:04.4+02:00", "none"),
            completed(1714555000, "2024-05-01T09:00:00Z", "2024-05-01T11:10:40Z", "broken",
                      {{"From", "2024-04-01T00:00:00Z"}, {"To", "2024-04-02T06:30:00Z"}}),
        })}});
  serveLoaderTasks(svc);
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};
  ASSERT_TRUE(History(r, {.WarehouseID = "W1", .ProjectID = "P1", .RunType = "replay"}));
  // Rows come newest first: run ID and start time both fall from top to bottom. Offsets are kept,
  // so +02:00 shows as +0200 and Z as UTC. Durations round: 59m59.6s gives 1h0m0s, 2h10m40s gives
  // 2h11m0s and 4.4s gives 4s.
  EXPECT_EQ(s.out.str(), drawing(R"(
+------------+----------------------------------+--------------------------------------------------+--------------------------+
|   RUN ID   |            STARTED AT            |                   REPLAY RANGE                   |     LOADER EXIT CODE     |
+------------+----------------------------------+--------------------------------------------------+--------------------------+
| 1714560000 | 2024-05-01 @ 12:00 +0200 (4s)    |                                                  |                          |
| 1714555000 | 2024-05-01 @ 09:00 UTC (2h11m0s) | 2024-04-01 @ 00:00 UTC -> 2024-04-02 @ 06:30 UTC | (ERR: state unavailable) |
| 1714550000 | 2024-05-01 @ 08:00 UTC (1h0m0s)  |                                                  | 0, 2                     |
+------------+----------------------------------+--------------------------------------------------+--------------------------+
)"));
  // RunType goes out as the Type param.
  EXPECT_EQ(svc.requests("TaskRunner.History").at(0).params,
            json({{"WarehouseID", "W1"}, {"ProjectID", "P1"}, {"Type", "replay"}}));
  std::vector<std::string> tags;
  for (const auto& q : svc.requests("Tasks.List")) tags.push_back(q.params["startedBy"]);
  // One Tasks.List per row, in table order, each tagged by that row's LoaderTaskTag. The broken
  // tag's error fills its cell instead of failing the command.
  EXPECT_EQ(tags, (std::vector<std::string>{"none", "broken", "mixed"}));
}

TEST(HistoryCommand, Colours) {
  fakes::JsonRpcServer svc;
  serveLoaderTasks(svc);
  fakes::Streams s("", /*color=*/true);
  Runner r{fakes::makeDal(svc.url()), &s.io};
  // Exit code 0 and a non-zero code get different colours, each code wrapped on its own. An empty
  // list stays empty, and the error text is not coloured.
  EXPECT_EQ(taskExitCodes(r, "mixed"), "\x1b[32m0\x1b[0m, \x1b[31m2\x1b[0m");
  EXPECT_EQ(taskExitCodes(r, "none"), "");
  EXPECT_EQ(taskExitCodes(r, "broken"), "(ERR: state unavailable)");

  // The history answer is registered only now; the taskExitCodes calls above do not use it.
  svc.onResult("TaskRunner.History", {{"CompletedSyncs", json::array({completed(7, "2024-05-01T08:00:00Z",
                                                                               "2024-05-01T08:00:01Z", "none")})}});
  // Empty params still succeed, since this fake's answer does not depend on them.
  ASSERT_TRUE(History(r, {}));
  EXPECT_NE(s.out.str().find("\x1b[33m7\x1b[0m"), std::string::npos) << s.out.str();
  // Only the duration inside the parentheses is coloured, not the start time.
  EXPECT_NE(s.out.str().find("2024-05-01 @ 08:00 UTC (\x1b[34m1s\x1b[0m)"), std::string::npos) << s.out.str();
}

// historyDuration keeps seconds below an hour and rounds to the minute from an hour on. So 59m29s
// stays as is, 2h10m40s becomes 2h11m0s and 2h10m29s becomes 2h10m0s. A half second rounds up
// (4.5s to 5s), and 59m59.6s crosses into 1h0m0s.
TEST(HistoryCommand, Durations) {
  using namespace std::chrono;
  struct Case {
    Duration took;
    const char* want;
  };
  const Case cases[] = {
      {minutes(59) + milliseconds(59600), "1h0m0s"},
      {hours(2) + minutes(10) + seconds(40), "2h11m0s"},
      {hours(2) + minutes(10) + seconds(29), "2h10m0s"},
      {milliseconds(4400), "4s"},
      {milliseconds(4500), "5s"},
      {minutes(59) + seconds(29), "59m29s"},
      {Duration(0), "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(print::durationText(historyDuration(c.took)), c.want) << c.want;
}

TEST(HistoryCommand, EmptyAndErrors) {
  fakes::JsonRpcServer svc;
  // A null CompletedSyncs counts as no syncs, reported by a message rather than an empty table.
  svc.onResult("TaskRunner.History", {{"CompletedSyncs", nullptr}});
  fakes::Streams s;
  Runner r{fakes::makeDal(svc.url()), &s.io};
  // Run through a root command so that the flag names and defaults are the real ones.
  cmdline::Command root("quorvex", "");
  root.add(newHistoryCommand(r));
  ASSERT_TRUE(cmdline::execute(root, {"history"}, s.io));
  EXPECT_EQ(s.out.str(), "no syncs found\n");
  // The run type defaults to "run"; the IDs go as given, even empty.
  EXPECT_EQ(svc.requests("TaskRunner.History").at(0).params,
            json({{"WarehouseID", ""}, {"ProjectID", ""}, {"Type", "run"}}));
  ASSERT_TRUE(cmdline::execute(root, {"history", "-w", "W1", "-p", "P1", "-t", "replay"}, s.io));
  EXPECT_EQ(svc.requests("TaskRunner.History").at(1).params,
            json({{"WarehouseID", "W1"}, {"ProjectID", "P1"}, {"Type", "replay"}}));

  fakes::JsonRpcServer down;
  down.onError("TaskRunner.History", "history down");
  Runner rd{fakes::makeDal(down.url()), &s.io};
  auto got = History(rd, {});
  ASSERT_FALSE(got);
  // The service's message is kept after the command's own prefix.
  EXPECT_EQ(got.error().message, "unable to get sync history: history down");
}

}  // namespace
}  // namespace qx::cmd
