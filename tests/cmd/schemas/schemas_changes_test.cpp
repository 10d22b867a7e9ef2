// update, update-collections, export and import against the fake services.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "cmd/schemas/schemas.h"
#include "dal/schemas.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"
#include "cmd/schemas/schemas_fixture.h"
#include "fakes/text.h"

namespace qx {
namespace {

using nlohmann::json;
using namespace schemas_fixture;

// Every case is refused before any Schema.Get, so the flag checks and the project requirement run
// ahead of the lookup.
TEST(SchemasUpdate, RefusesMissingOrConflictingFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The last case has no -p and no workspace. Its error carries the schema lookup's prefix, yet
  // Schema.Get is still never called.
  const Case cases[] = {
      {{"update", "-p", "p1", "--dry-run"}, "specify either enable, disable or type to apply changes"},
      {{"update", "-p", "p1", "--enable", "--disable"}, "use only enable or disable, not both"},
      {{"update-collections", "-p", "p1", "--dry-run"}, "specify either enable or disable to apply changes"},
      {{"update-collections", "-p", "p1", "--enable", "--disable"}, "use only enable or disable, not both"},
      {{"update", "--enable"}, "unable to get schemas: workspace or project list required"},
  };
  for (const auto& c : cases) {
    SchemaService f(twoSchemas());
    auto got = f.run(c.args);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message, c.want);
    EXPECT_EQ(f.svc.callCount("Schema.Get"), 0u);
  }
}

TEST(SchemasUpdate, ReportsEachFailedPropertyAndASummary) {
  // update and import share the report: a red line per failed change, in the
  // order the calls fail, then one summary line; the command does not fail.
  struct Case {
    std::string name;
    std::vector<std::string> failing;  // property names the service refuses
    std::vector<std::string> wantErrors;  // in any order
    std::string wantSummary;
  };
  const Case cases[] = {
      {"none fails", {}, {}, "successfully updated 4 properties"},
      {"one fails",
       {"url"},
       {"unable to update p1::web::pages::url because no such column"},
       "successfully updated 3 properties, but failed on the rest (check the errors and try running again)"},
      {"all fail",
       {"id", "url", "title", "event"},
       {"unable to update p1::api::tracks::event because no such column",
        "unable to update p1::web::pages::id because no such column",
        "unable to update p1::web::pages::title because no such column",
        "unable to update p1::web::pages::url because no such column"},
       "unable to update any properties"},
  };
  for (const auto& c : cases) {
    // Only import reads this CSV. Against twoSchemas each row changes its property's type to int:
    // url and id from varchar, title from text, event from varchar. So update with --type int and
    // import both produce the same four changes.
    const std::string csv =
        "project_id,source,collection,warehouse_id,property,enabled,type\n"
        "p1,web,pages,w1,url,true,int\n"
        "p1,web,pages,w1,id,true,int\n"
        "p1,web,pages,w1,title,false,int\n"
        "p1,api,tracks,w1,event,false,int\n";
    // Both commands run each case, since they share the report.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"update", "-p", "p1", "--type", "int"},
                                                 std::vector<std::string>{"import", "--dry-run=false"}}) {
      SchemaService f(twoSchemas(), csv);
      // propertyError is set only when some property is to fail; failingProperties names which
      // ones.
      if (!c.failing.empty()) f.propertyError = "no such column";
      f.failingProperties = c.failing;
      ASSERT_TRUE(f.run(args)) << c.name;
      std::vector<std::string> lines;
      std::istringstream out(f.s.out.str());
      for (std::string line; std::getline(out, line);) lines.push_back(line);
      ASSERT_FALSE(lines.empty()) << c.name;
      // The summary is the last line. With one refused change out of four it reads "3 properties,
      // but failed on the rest".
      EXPECT_EQ(lines.back(), c.wantSummary) << c.name << " " << args[0];
      std::vector<std::string> errors;
      for (const auto& l : lines)
        if (l.starts_with("unable to update p1")) errors.push_back(l);
      // Failures arrive in the order the calls fail, which is not fixed, so they are sorted before
      // being compared with wantErrors, which are listed sorted.
      std::sort(errors.begin(), errors.end());
      EXPECT_EQ(errors, c.wantErrors) << c.name << " " << args[0];
      // The failure lines come right before the summary.
      EXPECT_EQ(lines[lines.size() - 1 - errors.size() - 1], "") << c.name << " " << args[0];
    }
  }
}

TEST(SchemasUpdate, CtrlCStopsTheUpdateAndSaysWhatWasNotSent) {
  // 250 properties to retype. The operator presses Ctrl-C while the first 100
  // calls are open (raised on the service's thread, so it lands then); those
  // calls are answered, one of them refused, and nothing more is sent.
  std::vector<Prop> props;
  // Zero-padded names p000 to p249 make "p042" name exactly one property and keep string order
  // equal to numeric order.
  for (int i = 0; i < 250; ++i) props.push_back({fmt::format("p{:03d}", i), true, "text"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update", "-p", "p1", "--type", "int"},
        std::vector<std::string>{"import", "--dry-run=false"}}) {
    std::string csv = "project_id,source,collection,warehouse_id,property,enabled,type\n";
    for (const auto& p : props) csv += "p1,web,pages,w1," + p.name + ",true,int\n";
    // The handler's state is declared before the service, so it outlives
    // every connection thread the service joins when it goes.
    std::mutex mu;
    std::condition_variable cv;
    // inFlight counts every call that has started and is never decremented, so the 100th call to
    // arrive raises the signal. afterInterrupt counts calls that start once it has been raised.
    int inFlight = 0, afterInterrupt = 0;
    bool interrupted = false;
    SchemaService f(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, props)}, csv);
    // The handler runs on the service's connection threads, so all shared state is read and
    // written under mu.
    f.onProperty = [&](const fakes::Request& req) {
      std::unique_lock lock(mu);
      if (interrupted) ++afterInterrupt;
      if (++inFlight == 100 && !interrupted) {
        interrupted = true;
        // Raising on the handler's thread delivers SIGINT while the first 100 calls are still
        // unanswered.
        raise(SIGINT);
        cv.notify_all();
      }
      // Each call holds until the interrupt or for at most 5 s, so all 100 are open when it lands.
      // Waiting releases mu, so the other calls can enter meanwhile.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return interrupted; });
      // One of the 100 answered calls is refused, giving 99 successes, and 250 - 100 = 150
      // properties are never sent.
      return req.params["key"] == "p042" ? Answer::error("no such column") : Answer::result({{"success", true}});
    };
    auto got = f.run(args);
    ASSERT_FALSE(got) << args[0];
    // An interrupt ends with an empty message and exit status 130, and the report and the unsent
    // count are still printed first.
    EXPECT_EQ(got.error().message, "") << args[0];
    EXPECT_EQ(got.error().exitStatus, 130) << args[0];
    const std::string out = f.s.out.str();
    EXPECT_TRUE(out.ends_with("\nunable to update p1::web::pages::p042 because no such column\n"
                              "successfully updated 99 properties, but failed on the rest (check the errors and try "
                              "running again)\n"
                              "interrupted: 150 properties not sent\n"))
        << args[0] << "\n"
        << out;
    // Exactly the 100 open calls reached the service, and afterInterrupt shows none started after
    // the signal.
    EXPECT_EQ(f.svc.callCount("Schema.Property"), 100u) << args[0];
    EXPECT_EQ(afterInterrupt, 0) << args[0];
  }
  // The handler is gone with the update: an interrupt now would end the
  // program as before.
  struct sigaction now {};
  // A null new action only reads the current SIGINT disposition without changing it.
  sigaction(SIGINT, nullptr, &now);
  // The command's handler is removed once the update ends, leaving the default disposition.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(SchemasUpdate, ADroppedCallIsFailedNotSentAgain) {
  // 300 properties to retype. The service reads the calls for ten of them,
  // sent on kept-alive connections, and then drops the connection (closes
  // it, or resets it): each may or may not have been applied, so each is
  // reported failed and sent once.
  std::vector<Prop> props;
  for (int i = 0; i < 300; ++i) props.push_back({fmt::format("p{:03d}", i), true, "text"});
  // Keys compare as strings: the dropped ones are from "p200" up whose last character is 0, that
  // is p200, p210 and so on to p290, ten in all, which leaves 300 - 10 = 290 successes.
  auto dropped = [](const std::string& key) { return key >= "p200" && key.back() == '0'; };
  // A plain close and a reset must produce the same report.
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    SchemaService f(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, props)});
    f.onProperty = [&](const fakes::Request& req) {
      // hangUp(reset) drops the connection instead of answering, after the service has read the
      // call.
      return dropped(req.params.value("key", "")) ? Answer::hangUp(reset) : Answer::result({{"success", true}});
    };
    ASSERT_TRUE(f.run({"update", "-p", "p1", "--type", "int"}));
    const std::string out = f.s.out.str();
    EXPECT_TRUE(out.ends_with("successfully updated 290 properties, but failed on the rest (check the errors and try "
                              "running again)\n"))
        << out;
    // Counting sends per key shows no dropped call was retried: all 300 keys appear, each exactly
    // once.
    std::map<std::string, int> sent;
    for (const auto& req : f.svc.requests("Schema.Property")) ++sent[req.params.value("key", "")];
    EXPECT_EQ(sent.size(), 300u);
    for (const auto& [key, n] : sent) EXPECT_EQ(n, 1) << key;
    size_t failures = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("unable to update p1::web::pages::")) continue;
      ++failures;
      // The prefix "unable to update p1::web::pages::" is 33 characters long, so substr(33, 4) is
      // the property name, for example "p210".
      EXPECT_TRUE(dropped(line.substr(33, 4))) << line;
      EXPECT_NE(line.find("may or may not have been applied"), std::string::npos) << line;
    }
    // Only the ten dropped properties are reported, each with the unknown-outcome wording.
    EXPECT_EQ(failures, 10u);
  }
}

TEST(SchemasUpdate, SaysWhyAPropertyFailed) {
  // A call given up on after a stop has no error of its own: the line says
  // how long it went unanswered and that its outcome is unknown.
  struct Case {
    dal::PropertyFailure failure;
    std::string want;
  };
  const Case cases[] = {
      {{0, Error{"property not found"}}, "property not found"},
      {{1, Error{}, true, std::chrono::milliseconds(100)},
       "no answer 0.1s after stopping, so it may or may not have been applied"},
      {{2, Error{}, true, std::chrono::milliseconds(5000)},
       "no answer 5s after stopping, so it may or may not have been applied"},
  };
  // A failure with its own error is shown by that message alone. The two without one give how long
  // they waited, in seconds: 100 ms as 0.1s and 5000 ms as 5s.
  for (const auto& c : cases) EXPECT_EQ(cmd::schemas::propertyFailureText(c.failure), c.want);
}

TEST(SchemasUpdate, DryRunPrintsTheChangesAndApplySendsThem) {
  const std::string table =
      "Changes to apply will be highlighted in color:\n"
      "\n"
      "+---------+--------+------------+-----------+----------+---------+----------+\n"
      "| PROJECT | SOURCE | COLLECTION | WAREHOUSE | PROPERTY |  TYPE   | ENABLED  |\n"
      "+---------+--------+------------+-----------+----------+---------+----------+\n"
      "| p1      | web    | pages      | w1        | id       | varchar | disabled |\n"
      "| p1      | web    | pages      | w1        | url      | varchar | disabled |\n"
      "+---------+--------+------------+-----------+----------+---------+----------+\n"
      "\n";
  {
    // twoSchemas has id and url enabled, so --disable lists just those two. title in pages and
    // event in api/tracks are already disabled.
    SchemaService f(twoSchemas());
    ASSERT_TRUE(f.run({"update", "-p", "p1", "--disable", "--dry-run"}));
    EXPECT_EQ(f.s.out.str(), table + "dry run: changes will not be saved\n");
    // A dry run prints the same table but sends no change.
    EXPECT_EQ(f.changesSent(), 0u);
  }
  SchemaService f(twoSchemas());
  ASSERT_TRUE(f.run({"update", "-p", "p1", "--disable"}));
  EXPECT_EQ(f.s.out.str(), table + "successfully updated 2 properties\n");
  auto sent = f.svc.requests("Schema.Property");
  ASSERT_EQ(sent.size(), 2u);
  // The two calls can arrive in either order. Sorting by body puts the id change first, since "id"
  // sorts before "url" at the first byte where the bodies differ.
  std::sort(sent.begin(), sent.end(), [](const auto& a, const auto& b) { return a.body < b.body; });
  // nlohmann's dump writes keys sorted, so this checks values only: value_received and
  // last_seen_at, with its fractional second, come back as the service gave them. The raw-body
  // check below checks field order.
  EXPECT_EQ(sent[0].params.dump(),
            R"({"collection":"pages","collection_id":"","enabled":false,"key":"id","last_seen_at":"2024-05-01T10:00:00.5Z",)"
            R"("project_id":"p1","source":"web","type":"varchar","value_received":"v-id","warehouse_id":"w1"})");
  // Field order on the wire is the record's.
  EXPECT_NE(sent[1].body.find(R"("params":[{"collection_id":"","project_id":"p1","source":"web","collection":"pages",)"
                              R"("warehouse_id":"w1","key":"url","enabled":false,"type":"varchar",)"
                              R"("value_received":"v-url","last_seen_at":"2024-05-01T10:00:00.5Z"}])"),
            std::string::npos)
      << sent[1].body;
}

TEST(SchemasUpdate, WhatCountsAsAChange) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> wantKeys;  // changed properties, sorted
  };
  // Expected keys follow twoSchemas: id and url are enabled varchar, title is disabled text, and
  // event is disabled varchar in api/tracks. Enable with varchar changes title and event. The type
  // alone changes title. Narrowing to web/pages leaves title. Disable changes id and url.
  const Case cases[] = {
      {"enable with the current type", {"--enable", "--type", "varchar"}, {"event", "title"}},
      {"type on a mix", {"--type", "varchar"}, {"title"}},
      {"enable within a source and collection", {"--enable", "-s", "web", "-c", "pages"}, {"title"}},
      {"disable", {"--disable"}, {"id", "url"}},
  };
  for (const auto& c : cases) {
    SchemaService f(twoSchemas());
    std::vector<std::string> args = {"update", "-p", "p1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_TRUE(f.run(args)) << c.name;
    std::vector<std::string> keys;
    for (const auto& req : f.svc.requests("Schema.Property")) keys.push_back(req.params["key"]);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.wantKeys) << c.name;
  }

  // Nothing to change.
  SchemaService f(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, {{"id", true, "int"}})});
  // A property already enabled with type int gives no change, and the command says so without
  // calling the service.
  ASSERT_TRUE(f.run({"update", "-p", "p1", "--enable", "--type", "int"}));
  EXPECT_EQ(f.s.out.str(), "no changes detected\n");
  EXPECT_EQ(f.changesSent(), 0u);
}

using fakes::count;

TEST(SchemasUpdate, ColoursTheChangedColumnsOnEveryRow) {
  // a is disabled int and b is enabled text, so --enable --type int changes a's flag and b's type.
  // The last argument true makes the output carry colour codes.
  SchemaService f(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, {{"a", false, "int"}, {"b", true, "text"}})}, "",
                  true);
  ASSERT_TRUE(f.run({"update", "-p", "p1", "--enable", "--type", "int", "--dry-run"}));
  // a changes by its flag only, b by its type only: both rows show both colours.
  const std::string out = f.s.out.str();
  // Two of each: both rows colour both changed columns, even though each row changes only one of
  // them.
  EXPECT_EQ(count(out, "\x1b[36mint\x1b[0m"), 2u) << out;
  EXPECT_EQ(count(out, "\x1b[32menabled\x1b[0m"), 2u) << out;

  SchemaService plain(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, {{"a", true, "int"}})}, "", true);
  ASSERT_TRUE(plain.run({"update", "-p", "p1", "--disable", "--dry-run"}));
  EXPECT_EQ(count(plain.s.out.str(), "\x1b[31mdisabled\x1b[0m"), 1u);
  // Disabling without a type colours the flag once. The one cyan code belongs to the title line,
  // since the type column is not changed.
  EXPECT_EQ(count(plain.s.out.str(), "\x1b[36m"), 1u);  // the title line only: the type is not changed
}

TEST(SchemasUpdateCollections, DryRunAndApply) {
  // Two schemas of one project and collection from different sources: two
  // entries in one batch, without sources.
  std::vector<json> schemas = {schemaJSON("p1", "web", "pages", "w1", false, {}),
                               schemaJSON("p1", "api", "pages", "w1", false, {}),
                               schemaJSON("p1", "web", "tracks", "w1", true, {})};
  const std::string table =
      "Changes to apply will be highlighted in color:\n"
      "\n"
      "+---------+------------+-----------+---------+\n"
      "| PROJECT | COLLECTION | WAREHOUSE | ENABLED |\n"
      "+---------+------------+-----------+---------+\n"
      "| p1      | pages      | w1        | enabled |\n"
      "| p1      | pages      | w1        | enabled |\n"
      "+---------+------------+-----------+---------+\n"
      "\n";
  {
    // Only the two disabled pages schemas are listed; the enabled tracks schema is not a change.
    SchemaService f(schemas);
    ASSERT_TRUE(f.run({"update-collections", "-p", "p1", "--enable", "--dry-run"}));
    EXPECT_EQ(f.s.out.str(), table + "dry run: changes will not be saved\n");
    EXPECT_EQ(f.changesSent(), 0u);
  }
  SchemaService f(schemas);
  ASSERT_TRUE(f.run({"update-collections", "-p", "p1", "--enable"}));
  EXPECT_EQ(f.s.out.str(), table + "successfully updated 2 collections\n");
  // Both pages entries go in one Schema.Toggle batch. They carry no source, so they read the same.
  // tracks is already enabled and is not sent.
  EXPECT_EQ(f.svc.requests("Schema.Toggle").at(0).params.dump(),
            R"({"batch":[{"collection":"pages","enabled":true,"project_id":"p1","properties":null,"property":"",)"
            R"("warehouse_id":"w1"},{"collection":"pages","enabled":true,"project_id":"p1","properties":null,)"
            R"("property":"","warehouse_id":"w1"}]})");

  // With only the enabled tracks schema, enabling leaves nothing to change.
  SchemaService all(std::vector<json>{schemas[2]});
  ASSERT_TRUE(all.run({"update-collections", "-p", "p1", "--enable"}));
  EXPECT_EQ(all.s.out.str(), "no changes detected\n");

  SchemaService refused(schemas);
  refused.toggleError = "no such collection";
  // A refused batch fails the command with the service's own message, unlike refused properties,
  // which are reported and do not fail the command.
  auto got = refused.run({"update-collections", "-p", "p1", "--disable"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "no such collection");
}

}  // namespace
}  // namespace qx
