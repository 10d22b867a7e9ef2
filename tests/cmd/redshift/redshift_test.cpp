// The redshift group against the fake services and ECS endpoint: the
// warehouse each command works on, the task it starts (definition, command
// line, environment) and every way it stops before starting one.
#include "cmd/redshift/redshift.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::cmd {
namespace {

using fakes::Answer;
using fakes::AwsAnswer;
using nlohmann::json;

// The ARN that every fake RunTask answer returns, which the commands then print and wait on.
constexpr const char* kArn = "arn:aws:ecs:us-east-1:123456789012:task/warehouses/t1";

// Workspace acme holds Redshift warehouses rs1 and rs2 and Postgres pg1; the
// state service shows every task running at once.
struct Env {
  fakes::JsonRpcServer svc;
  fakes::AwsServer aws;
  fakes::Streams s;
  Runner r;

  // tasksRunning false: the test scripts "Tasks.Get" itself.
  explicit Env(std::string input = "", bool tasksRunning = true) : s(std::move(input)) {
    // rs2 comes after pg1, so once the picker keeps only Redshift warehouses, rs1 is answer 0 and
    // rs2 is answer 1.
    fakes::serveDatabase(svc, {fakes::plainWarehouse("rs1", "db-redshift", "one", true),
                               fakes::plainWarehouse("pg1", "db-postgres", "pg", true),
                               fakes::plainWarehouse("rs2", "db-redshift", "two", false)});
    if (tasksRunning)
      svc.serve("Tasks.Get", [](const fakes::Request& q) {
        // Echoes the requested ARN as RUNNING, so any wait ends on its first poll.
        return Answer::result({{"task", {{"taskArn", q.params["taskArn"]}, {"lastStatus", "RUNNING"}}}});
      });
    aws.allowUnused();  // RunTask stands ready for every test; some start nothing
    aws.on("RunTask", AwsAnswer::json(std::string(R"({"tasks":[{"taskArn":")") + kArn + R"("}]})"));
    // The Runner gets both the database fake and the AWS fake, so warehouse lookups and task
    // starts are recorded separately.
    r = Runner{fakes::makeDal(svc.url(), aws.url()), &s.io};
  }

  // Builds a fresh command tree for each call and prepends redshift, so cases list only the
  // subcommand and its flags.
  Result<void> run(std::vector<std::string> args) {
    cmdline::Command root("quorvex", "");
    root.add(newRedshiftCommand(r));
    args.insert(args.begin(), "redshift");
    return cmdline::execute(root, args, s.io);
  }

  // Parses each RunTask body in the order sent; other AWS operations are skipped.
  std::vector<json> started() const {
    std::vector<json> out;
    for (const auto& q : aws.requests())
      if (q.operation == "RunTask") out.push_back(json::parse(q.body));
    return out;
  }
};

struct TaskCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> wantCommand;
  std::map<std::string, std::string> wantEnv;
};

// Runs each case and checks the one task it started.
void checkTasks(const std::vector<TaskCase>& cases, const std::string& taskDefinition, const std::string& input = "") {
  for (const auto& c : cases) {
    Env e(input);
    auto got = e.run(c.args);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    const auto started = e.started();
    ASSERT_EQ(started.size(), 1u) << c.name;
    const json& body = started[0];
    // Every task runs in the warehouses cluster, and its single container override carries the
    // task definition's name.
    EXPECT_EQ(body["cluster"], "warehouses") << c.name;
    EXPECT_EQ(body["taskDefinition"], taskDefinition) << c.name;
    const json& co = body["overrides"]["containerOverrides"].at(0);
    EXPECT_EQ(co["name"], taskDefinition) << c.name;
    EXPECT_EQ(co["command"].get<std::vector<std::string>>(), c.wantCommand) << c.name;
    std::map<std::string, std::string> env;
    // A missing environment list counts as empty, so cases without overrides compare against an
    // empty map.
    for (const auto& kv : co.value("environment", json::array())) env[kv["name"]] = kv["value"];
    EXPECT_EQ(env, c.wantEnv) << c.name;
    // The waiting line names the ARN that RunTask returned.
    EXPECT_NE(e.s.out.str().find(std::string("Waiting for task: ") + kArn + "\n"), std::string::npos) << c.name;
  }
}

TEST(RedshiftDedupe, CommandLines) {
  // Project IDs from -p and --project-id are joined with commas in order. An absent list still
  // sends --projects=, and dry run is always spelled out. In the workspace case, input 1 picks
  // rs2.
  checkTasks(
      {
          {"warehouse only", {"dedupe", "-w", "rs1"}, {"--warehouse-id=rs1", "--projects=", "--dry-run=false"}, {}},
          {"projects joined, dry run",
           {"dedupe", "-w", "rs1", "-p", "a", "--project-id", "b", "--dry-run"},
           {"--warehouse-id=rs1", "--projects=a,b", "--dry-run=true"},
           {}},
          {"picked from the workspace's redshift warehouses",
           {"dedupe", "-W", "acme", "-p", "a"},
           {"--warehouse-id=rs2", "--projects=a", "--dry-run=false"},
           {}},
      },
      "warehouse-redshift-dedupe", "1\n");
}

TEST(RedshiftSchemaMatch, CommandLines) {
  // Arguments come in this fixed order whatever order the flags were given in, with each boolean
  // written out.
  const std::vector<std::string> allFalse = {
      "--database-setting=rs1", "--match-schemas=false",      "--match-tables=false", "--match-columns=false",
      "--match-column-types=false", "--force-column-types=false", "--migrate-tables=false", "--project-ids=",
      "--dry-run=false"};
  // Dry run is the last argument, so only that entry changes.
  auto withDryRun = allFalse;
  withDryRun.back() = "--dry-run=true";
  // -d is debug: it sets LOG_LEVEL=debug and also turns on dry run, while --dry-run alone adds no
  // environment.
  checkTasks(
      {
          {"warehouse only", {"schema-match", "-w", "rs1"}, allFalse, {}},
          {"debug logs and only logs", {"schema-match", "-w", "rs1", "-d"}, withDryRun, {{"LOG_LEVEL", "debug"}}},
          {"dry run without debug", {"schema-match", "-w", "rs1", "--dry-run"}, withDryRun, {}},
          {"every switch",
           {"schema-match", "-w", "rs1", "--match-columns", "--match-column-types", "--match-tables",
            "--match-schemas", "--force-column-types", "--migrate-tables", "-p", "p1", "-p", "p2", "--debug",
            "--dry-run"},
           {"--database-setting=rs1", "--match-schemas=true", "--match-tables=true", "--match-columns=true",
            "--match-column-types=true", "--force-column-types=true", "--migrate-tables=true", "--project-ids=p1,p2",
            "--dry-run=true"},
           {{"LOG_LEVEL", "debug"}}},
          {"one switch lands in its own argument",
           {"schema-match", "-w", "rs1", "--match-tables"},
           {"--database-setting=rs1", "--match-schemas=false", "--match-tables=true", "--match-columns=false",
            "--match-column-types=false", "--force-column-types=false", "--migrate-tables=false", "--project-ids=",
            "--dry-run=false"},
           {}},
      },
      "warehouse-redshift-schema-match");
}

TEST(RedshiftVacuum, CommandLines) {
  // --query-slots defaults to 0 and is passed on unchanged, even when negative.
  checkTasks(
      {
          {"warehouse only", {"vacuum", "-w", "rs1"}, {"--dbsetting=rs1", "--query-slots=0", "--enable-deep-copy=false"},
           {}},
          {"slots and deep copy",
           {"vacuum", "--warehouse-id", "rs1", "--query-slots", "5", "--enable-deep-copy"},
           {"--dbsetting=rs1", "--query-slots=5", "--enable-deep-copy=true"},
           {}},
          {"negative slots passed on", {"vacuum", "-w", "rs1", "--query-slots=-1"},
           {"--dbsetting=rs1", "--query-slots=-1", "--enable-deep-copy=false"}, {}},
      },
      "warehouse-redshift-vacuum");
}

TEST(RedshiftCommands, StartNothingWithoutARedshiftWarehouse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  std::vector<Case> cases;
  // All three commands share one warehouse selection, so each gets the same four failures, all
  // under the same prefix.
  for (const char* cmd : {"dedupe", "schema-match", "vacuum"}) {
    // pg1 exists but is Postgres, so it is refused after the lookup succeeds.
    cases.push_back({"not redshift", {cmd, "-w", "pg1"}, "unable to get warehouse id: selected warehouse is not redshift"});
    cases.push_back(
        {"no selector", {cmd}, "unable to get warehouse id: either warehouse id or workspace slug is required"});
    cases.push_back({"unknown warehouse",
                     {cmd, "-w", "nope"},
                     "unable to get warehouse id: failed to get database settings from mongo: not found"});
    cases.push_back({"unknown workspace",
                     {cmd, "-W", "nope"},
                     "unable to get warehouse id: unable to find workspace: not found"});
  }
  for (const auto& c : cases) {
    Env e;
    auto got = e.run(c.args);
    ASSERT_FALSE(got) << c.args[0] << " " << c.name;
    EXPECT_EQ(got.error().message, c.wantError) << c.args[0] << " " << c.name;
    // No failure in the warehouse selection ever reaches RunTask.
    EXPECT_TRUE(e.started().empty()) << c.args[0] << " " << c.name;
  }
}

TEST(RedshiftCommands, StartAndWaitFailures) {
  {
    // ECS refuses: its error as it is, and no wait.
    Env e;
    e.svc.allowUnused();  // the cases that stop early leave later answers unused
    e.aws.on("RunTask", AwsAnswer::jsonError(400, "ClusterNotFoundException", "Cluster not found."));
    auto got = redshift::Vacuum(e.r, {.WarehouseID = "rs1"});
    ASSERT_FALSE(got);
    // The ECS error keeps its code, message, HTTP status and request ID, and no state poll
    // follows.
    EXPECT_EQ(got.error().message,
              "ClusterNotFoundException: Cluster not found.\n\tstatus code: 400, request id: req-1");
    EXPECT_EQ(e.svc.callCount("Tasks.Get"), 0u);
  }
  {
    // The task started; a failing wait is the command's error and the task
    // keeps running.
    Env e("", false);
    e.svc.allowUnused();  // the cases that stop early leave later answers unused
    e.svc.onError("Tasks.Get", "state service down");
    auto got = redshift::Dedupe(e.r, {.WarehouseID = "rs1"}, Duration(0));
    ASSERT_FALSE(got);
    // The wait's error is returned as it is, with no prefix.
    EXPECT_EQ(got.error().message, "state service down");
    EXPECT_EQ(e.started().size(), 1u);
  }
  {
    // Pending, then running: the wait polls until the task has started.
    Env e("", false);
    e.svc.allowUnused();  // the cases that stop early leave later answers unused
    // Answers PENDING on the first two polls and RUNNING on the third, so exactly three polls are
    // expected.
    e.svc.onHandler("Tasks.Get", [n = std::make_shared<int>(0)](const fakes::Request&) {
      return Answer::result({{"task", {{"taskArn", kArn}, {"lastStatus", ++*n < 3 ? "PENDING" : "RUNNING"}}}});
    });
    ASSERT_TRUE(redshift::SchemaMatch(e.r, {.WarehouseID = "rs1"}, Duration(0)));
    EXPECT_EQ(e.svc.callCount("Tasks.Get"), 3u);
    EXPECT_NE(e.s.out.str().find("... running!"), std::string::npos);
  }
}

TEST(RedshiftCommands, Help) {
  Env e;
  cmdline::Command root("quorvex", "");
  root.add(newRedshiftCommand(e.r));
  auto* g = root.child("redshift");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->shortHelp(), "Tools for troubleshooting redshift warehouses");
  EXPECT_FALSE(g->runnable());
  // The subcommands are listed in this order.
  ASSERT_EQ(g->children().size(), 3u);
  EXPECT_EQ(g->children()[0]->name(), "dedupe");
  EXPECT_EQ(g->children()[1]->name(), "schema-match");
  EXPECT_EQ(g->children()[2]->name(), "vacuum");
  auto* sm = g->child("schema-match");
  EXPECT_EQ(sm->shortHelp(), "conform a customer's warehouse to their Telvane schema");
  // Here -d belongs to debug, not to a db type.
  EXPECT_EQ(sm->flags().findShort('d')->name, "debug");
  EXPECT_EQ(sm->flags().find("workspace-slug")->usage, "will show a picker for warehouse from workspace");
  // Project IDs are taken whole: a comma is part of the ID, not a separator.
  EXPECT_EQ(sm->flags().find("project-id")->kind, cmdline::FlagKind::StringArray);
  EXPECT_EQ(g->child("dedupe")->flags().find("project-id")->kind, cmdline::FlagKind::StringArray);
}

}  // namespace
}  // namespace qx::cmd
