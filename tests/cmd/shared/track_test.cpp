/*
 * Tests the usage-tracking hook that runs after a command. The hook builds a track event from the
 * command path, its flags and its arguments, and posts it in a batch to an analytics endpoint
 * given by hidden root flags. Each Tracker gets a fixed clock, counting message ids, a stubbed
 * current user and a one-hour backoff. A Tree attaches the Tracker as the root's persistent
 * post-run hook, the way the program does. Events go to fake Collectors, and the tests check that
 * delivery and account problems are written to the error stream with a log prefix while track
 * still returns success.
 */
#include "cmd/shared/track.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "fakes/collector.h"
#include "fakes/dal_fixture.h"

namespace qx::cmd {
namespace {

// Prefix of every line the analytics client logs to the error stream; the time in it comes from
// the fixed clock.
const std::string kLogPrefix = "telvane 2026/12/15 18:30:05 ERROR: ";
// Last line logged when closing gives up on an event that could not be delivered.
const std::string kDroppedClosed = "1 messages dropped because they failed to be sent and the client was closed\n";

// Half a second past a whole second, so the timestamps in the body end in .5Z.
Time fixedNow() { return Time::fromUnix(1797359405, 500'000'000); }

Tracker tracker(IO& io, std::string user = "ops") {
  Tracker t;
  t.io = &io;
  t.currentUser = [user]() -> Result<std::string> { return user; };
  t.client.now = fixedNow;
  // The counter lives in a shared_ptr so every copy of the Tracker, including the one the hook
  // captures, shares it; the event takes id-1 and the batch id-2.
  t.client.newId = [n = std::make_shared<int>(0)] { return "id-" + std::to_string(++*n); };
  // Only a close ends the pause after a failure, so however slowly a loaded
  // machine runs the test, a failed event gets exactly one attempt.
  t.client.backoff = [](int) { return Duration(std::chrono::hours(1)); };
  return t;
}

// A tree shaped like the program's: the root's hidden flags, a group with a
// persistent flag, and a command with a flag of every kind. The hook is wired
// the way the program wires it.
struct Tree {
  // Receives the hidden write-key and analytics-endpoint values that trackParams reads.
  RootParams root;
  std::string runType, phase;
  bool raw = false;
  int64_t pipeline = 0;
  Duration window{};
  std::vector<std::string> projects, tables;
  bool failing = false;
  cmdline::Command cmd{"quorvex", "Used for doraredevi v2."};

  explicit Tree(Tracker t) {
    cmd.persistentFlags().string(&root.writeKey, "write-key", 0, "", "telvane write key").hidden = true;
    cmd.persistentFlags().string(&root.analyticsEndpoint, "analytics-endpoint", 0, "", "telvane endpoint url").hidden =
        true;
    // The hook captures the tracker by value and this by pointer, so the Tree must outlive the
    // execute call; trackParams reads the root params, the command that ran and its positional
    // arguments.
    cmd.setPersistentPostRun([this, t](cmdline::Command& c, const std::vector<std::string>& args) {
      return track(t, trackParams(root, c, args));
    });
    auto group = std::make_unique<cmdline::Command>("sync", "Manage individual connector syncs");
    group->persistentFlags().string(&runType, "run-type", 't', "run", "run type");
    auto logs = std::make_unique<cmdline::Command>("logs", "Print logs for the sync.");
    logs->flags().string(&phase, "phase", 'P', "loader", "phase");
    logs->flags().boolean(&raw, "raw", 'r', false, "raw");
    logs->flags().int64(&pipeline, "pipeline", 0, 0, "pipeline");
    logs->flags().duration(&window, "window", 0, Duration(0), "window");
    logs->flags().stringList(&projects, "project-id", 'p', "projects");
    logs->flags().stringArray(&tables, "table", 0, "tables");
    // Setting failing makes the command fail, to show that no event is sent after a failed run.
    logs->setRun([this](cmdline::Command&, const std::vector<std::string>&) -> Result<void> {
      if (failing) return fail("unable to get run state: boom");
      return {};
    });
    group->add(std::move(logs));
    cmd.add(std::move(group));
  }
};

TEST(TrackHook, SendsOneEventNamingTheCommandItsFlagsAndArguments) {
  fakes::Collector collector;
  fakes::Streams s;
  Tree tree(tracker(s.io));
  // A trailing slash is kept: the path then starts with two slashes.
  const std::string endpoint = collector.url() + "/";
  // Flags are mixed in among the arguments x and y, -t is given by its shorthand, and --phase is
  // set to its default value.
  auto r = cmdline::execute(tree.cmd,
                        {"sync", "logs", "x", "-t", "replay", "--raw", "--pipeline", "2", "--window", "1m30s", "-p",
                         "a,b", "--table", "t1", "--phase", "loader", "--write-key", "wk_secret",
                         "--analytics-endpoint", endpoint, "y"},
                        s.io);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(s.err.str(), "");

  auto reqs = collector.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "//v1/batch");
  EXPECT_EQ(reqs[0].header("Authorization"), "Basic d2tfc2VjcmV0Og==");  // "wk_secret:"
  EXPECT_EQ(reqs[0].header("User-Agent"), "tallyhub (version: 3.0.0)");
  // The event is named by the command path; flags are keyed by long name in sorted order, the
  // write key is left out, 1m30s is sent as 90000000000 nanoseconds, and the list-valued flags
  // appear as empty objects.
  EXPECT_EQ(reqs[0].body,
            fmt::format(R"({{"messageId":"id-2","sentAt":"2026-12-15T18:30:05.5Z","batch":[{{"type":"track",)"
                        R"("messageId":"id-1","userId":"ops","event":"quorvex sync logs",)"
                        R"("timestamp":"2026-12-15T18:30:05.5Z","properties":{{"args":["x","y"],"flags":{{)"
                        R"("analytics-endpoint":"{}","phase":"loader","pipeline":2,"project-id":{{}},"raw":true,)"
                        R"("run-type":"replay","table":{{}},"window":90000000000}}}}}}],)"
                        R"("context":{{"library":{{"name":"tallyhub","version":"3.0.0"}}}}}})",
                        endpoint));
}

TEST(TrackHook, SendsNothingWithoutAKeyOrAfterAFailedCommand) {
  fakes::Collector collector;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool failing;
    std::string wantArgsMember;  // empty: no event
  };
  const std::string at = "--analytics-endpoint=" + collector.url();
  // The Collector is shared across cases, so sent counts every event so far, and a case without an
  // event must leave that count unchanged.
  const Case cases[] = {
      {"no key", {"sync", "logs", at}, false, ""},
      {"empty key", {"sync", "logs", "--write-key", "", at}, false, ""},
      {"failed command", {"sync", "logs", "--write-key", "k", at}, true, ""},
      {"no arguments", {"sync", "logs", "--write-key", "k", at}, false, R"("args":[])"},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    fakes::Streams s;
    Tree tree(tracker(s.io));
    tree.failing = c.failing;
    auto r = cmdline::execute(tree.cmd, c.args, s.io);
    // A failed command still returns its error, and no case writes anything to the error stream.
    EXPECT_EQ(static_cast<bool>(r), !c.failing) << c.name;
    EXPECT_EQ(s.err.str(), "") << c.name;
    auto reqs = collector.requests();
    if (c.wantArgsMember.empty()) {
      EXPECT_EQ(reqs.size(), sent) << c.name;
    } else {
      ASSERT_EQ(reqs.size(), ++sent) << c.name;
      EXPECT_NE(reqs.back().body.find(c.wantArgsMember), std::string::npos) << c.name;
    }
  }
}

TEST(TrackHook, DeliveryFailuresAreLoggedAndTheCommandStillSucceeds) {
  fakes::Collector failing, conflicting, slow, resetting;
  // The logged reply shows the control characters in caret form and is cut short, keeping 1010 of
  // the 2000 x's.
  failing.answer(500, "boom\x1b]0;title\x07" + std::string(2000, 'x'));
  conflicting.answer(409, "taken");
  slow.hold();
  resetting.reset();
  struct Case {
    std::string name;
    std::string endpoint;
    std::string wantFirstLine;  // after the prefix; a prefix of the line
  };
  const Case cases[] = {
      {"error status", failing.url(), "response 500 Internal Server Error – boom^[]0;title^G" + std::string(1010, 'x') + "\n"},
      {"conflict", conflicting.url(), "response 409 Conflict – taken\n"},
      {"unreachable", "http://127.0.0.1:9", "sending request - Post \"http://127.0.0.1:9/v1/batch\": "},
      {"reset", resetting.url(), "sending request - Post \"" + resetting.url() + "/v1/batch\": "},
      {"slow", slow.url(), "sending request - Post \"" + slow.url() + "/v1/batch\": "},
  };
  for (const auto& c : cases) {
    fakes::Streams s;
    Tracker t = tracker(s.io);
    // A short request timeout keeps the slow case quick; each case checks the first log line, the
    // closing dropped-message line, and that neither the key nor its base64 form is logged.
    t.client.requestTimeout = std::chrono::milliseconds(300);
    auto r = track(t, TrackParams{"wk_secret", c.endpoint, "quorvex ping", {}});
    EXPECT_TRUE(r) << c.name;
    const std::string err = s.err.str();
    EXPECT_TRUE(err.starts_with(kLogPrefix + c.wantFirstLine)) << c.name << ": " << err;
    EXPECT_TRUE(err.ends_with(kLogPrefix + kDroppedClosed)) << c.name << ": " << err;
    EXPECT_EQ(err.find("wk_secret"), std::string::npos) << c.name;
    EXPECT_EQ(err.find("d2tfc2VjcmV0"), std::string::npos) << c.name;
  }
  // With the one-hour backoff, each endpoint receives exactly one attempt.
  EXPECT_EQ(failing.requests().size(), 1u);
  EXPECT_EQ(conflicting.requests().size(), 1u);
  EXPECT_EQ(slow.requests().size(), 1u);
  EXPECT_EQ(resetting.requests().size(), 1u);
}

TEST(TrackHook, AccountProblemsAreLoggedNotReturned) {
  fakes::Collector collector;
  struct Case {
    std::string name;
    std::function<Result<std::string>()> user;
    std::string wantLine;
  };
  // An empty user name fails event validation, and a failed lookup is reported before sending;
  // each is logged as one line while track still succeeds.
  const Case cases[] = {
      {"empty user name", [] () -> Result<std::string> { return ""; },
       "analytics.Track.UserId: invalid field value: \"\"\n"},
      {"failed lookup", [] () -> Result<std::string> { return fail("user: unknown userid 4242"); },
       "usage event not sent: user: unknown userid 4242\n"},
  };
  for (const auto& c : cases) {
    fakes::Streams s;
    Tracker t = tracker(s.io);
    t.currentUser = c.user;
    EXPECT_TRUE(track(t, TrackParams{"wk_secret", collector.url(), "quorvex ping", {}})) << c.name;
    EXPECT_EQ(s.err.str(), kLogPrefix + c.wantLine) << c.name;
  }
  // Neither account case reaches the collector.
  EXPECT_TRUE(collector.requests().empty());
  // currentUserName, the real lookup, is only checked to succeed for the account running the
  // tests.
  EXPECT_TRUE(currentUserName()) << "the account running the tests has a name";
}

}  // namespace
}  // namespace qx::cmd
