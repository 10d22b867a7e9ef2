// The built quorvex run against the built quorvex-sandbox: the demo tour's
// commands succeed and show the state changes they are there to show, the
// sandbox's AWS side refuses requests signed with another secret, and the
// tour script runs from start to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "aws/dynamodb.h"
#include "aws/s3.h"
#include "aws/session.h"
#include "e2e/process.h"
#include "fakes/aws_server.h"

#ifndef QX_SANDBOX_PATH
// The value is pasted next to a string literal at the popen call, so any definition must itself be
// a string literal.
#define QX_SANDBOX_PATH "build/quorvex-sandbox"
#endif

namespace qx::e2e {
namespace {

// Reads until fread returns 0, so a read error ends the text just as end of file does.
std::string readAll(FILE* p) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return out;
}

// A sandbox started with --env for one test and stopped at its end.
class Sandbox {
 public:
  // args: more of the sandbox's options, as "--data FILE".
  explicit Sandbox(const std::string& args = "") {
    // The sandbox prints shell export lines. args goes through the shell as it stands, unquoted.
    FILE* p = popen((std::string(QX_SANDBOX_PATH " --env ") + args).c_str(), "r");
    // When the command cannot start, env_ stays empty and pid_ stays -1, so started() is false and
    // the destructor does nothing.
    if (!p) return;
    const std::string text = readAll(p);
    // pclose waits only for the command that printed the exports. The sandbox it left running is
    // stopped later through pid_.
    pclose(p);
    // A value is single-quoted and holds no quote, so export AWS_REGION='r' gives
    // env_["AWS_REGION"] the value r.
    static const std::regex line(R"(^export ([A-Z0-9_]+)='([^']*)'$)");
    size_t start = 0;
    // Only newline-ended text is read, so a last line without a newline is skipped.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::smatch m;
      std::string l = text.substr(start, nl - start);
      if (std::regex_match(l, m, line)) env_[m[1]] = m[2];
      else if (l.starts_with("export QUORVEX_SANDBOX_PID=")) pid_ = std::atoi(l.c_str() + 27);
    }
  }
  ~Sandbox() {
    // A sandbox that never reported its process ID is never signalled.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // The sandbox is not our child (it runs in a session of its own), so
    // once it ends it may stay a zombie until init reaps it: that counts as
    // ended. Its servers take a moment to wind down, more on a busy machine.
    for (int i = 0; i < 400 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running()) << "the sandbox did not end on SIGTERM";
  }

  bool running() const {
    // Signal 0 only checks that the ID exists and may be signalled. A failure counts as ended, as
    // does a stat file that cannot be opened.
    if (kill(pid_, 0) != 0) return false;
    FILE* f = fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (!f) return false;
    const std::string stat = readAll(f);
    fclose(f);
    // The state letter sits one space after the last ')', since the command name in parentheses
    // may hold spaces or ')'. For example, "42 (sb) Z 1" has 'Z' at close + 2.
    const size_t close = stat.rfind(')');
    // Stat text without ')' or cut short counts as still running, which only keeps the destructor
    // waiting.
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
  }

  // Needs a process ID and the database address, the one export checked before a test goes on.
  bool started() const { return pid_ > 0 && env_.contains("DB_SERVICE_ADDR"); }
  const std::map<std::string, std::string>& env() const { return env_; }

  ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) const {
    // The sandbox's exports replace the loopback defaults, and extra replaces both, as the
    // forged-secret case does with AWS_SECRET_ACCESS_KEY.
    auto env = testEnvironment(env_);
    for (const auto& [k, v] : extra) env[k] = v;
    return runProcess(args, env);
  }

  // True when this build has the command (its usage names its own path).
  bool has(const std::vector<std::string>& path) const {
    // For example, {"feature", "qa"} runs "quorvex feature qa --help" and looks for a usage line
    // "quorvex feature qa [flags]", or the same without [flags]. Any other output counts as the
    // command being absent.
    std::string name = "quorvex";
    for (const auto& p : path) name += " " + p;
    auto args = path;
    args.push_back("--help");
    auto r = run(args);
    return r.out.find("\n  " + name + " [flags]\n") != std::string::npos ||
           r.out.find("\n  " + name + "\n") != std::string::npos;
  }

 private:
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
};

// On failure, both streams are printed so the command's own message shows.
#define EXPECT_RUN_OK(r) EXPECT_EQ((r).status, 0) << (r).out << (r).err

TEST(Sandbox, EnvironmentPointsEverythingAtLoopback) {
  Sandbox s;
  ASSERT_TRUE(s.started());
  // Every service address and AWS endpoint override must be a loopback URL, so no command in these
  // tests reaches an outside host through them.
  for (const char* name : {"DB_SERVICE_ADDR", "DYNAMO_SERVICE_ADDR", "TASK_RUNNER_ADDR", "ARCHIVES_SERVICE_ADDR",
                           "ECS_STATE_SERVICE_ADDR", "SCHEMA_SERVICE_ADDR", "SECRET_SERVICE_ADDR", "PING_SERVICE_ADDR",
                           "WAREHOUSE_QA_SERVICE_ADDR", "FEATURE_FLAG_SERVICE_ADDR", "AWS_ENDPOINT_URL",
                           "AWS_ENDPOINT_URL_STS", "AWS_ENDPOINT_URL_ECS", "AWS_ENDPOINT_URL_DYNAMODB",
                           "AWS_ENDPOINT_URL_S3"}) {
    // ASSERT stops the test at the first missing name, before at() below could throw.
    ASSERT_TRUE(s.env().contains(name)) << name;
    EXPECT_TRUE(s.env().at(name).starts_with("http://127.0.0.1:")) << name << "=" << s.env().at(name);
  }
  EXPECT_EQ(s.env().at("AWS_EC2_METADATA_DISABLED"), "true");
  EXPECT_FALSE(s.env().at("AWS_ACCESS_KEY_ID").empty());
  EXPECT_FALSE(s.env().at("AWS_REGION").empty());
}

TEST(Sandbox, TourCommandsShowTheirStateChanges) {
  Sandbox s;
  ASSERT_TRUE(s.started());

  auto info = s.run({"info", "-w", "rs-acme-01"});
  EXPECT_RUN_OK(info);
  EXPECT_NE(info.out.find("Acme Redshift (production)"), std::string::npos) << info.out;
  // No STS warning: the sandbox answers the account lookup.
  EXPECT_EQ(info.err.find("failed to determine AWS account ID"), std::string::npos) << info.err;

  auto ping = s.run({"ping", "-w", "rs-acme-01"});
  EXPECT_RUN_OK(ping);
  auto badPing = s.run({"ping", "-w", "pg-acme-01"});
  EXPECT_EQ(badPing.status, 1);
  EXPECT_NE(badPing.err.find("firewall"), std::string::npos) << badPing.err;

  auto history = s.run({"history", "-w", "rs-acme-01", "-p", "prj-web"});
  EXPECT_RUN_OK(history);
  // More than 25 newlines means the table lists many rows, not just its frame and header.
  EXPECT_GT(std::count(history.out.begin(), history.out.end(), '\n'), 25) << history.out;

  // Before run starts anything, only the warehouse with a sync already underway appears.
  auto running = s.run({"running"});
  EXPECT_RUN_OK(running);
  EXPECT_NE(running.out.find("rs-acme-01"), std::string::npos) << running.out;
  EXPECT_EQ(running.out.find("sf-acme-01"), std::string::npos) << running.out;

  auto status = s.run({"sync", "-w", "rs-acme-01", "-p", "prj-web"});
  EXPECT_RUN_OK(status);
  EXPECT_NE(status.out.find("Processor"), std::string::npos) << status.out;

  // run: a new running sync, refused a second time, stopped through one
  // of its ECS tasks.
  auto run = s.run({"run", "-w", "sf-acme-01", "-p", "prj-web"});
  EXPECT_RUN_OK(run);
  // The reply names the sync command that follows the new run, ending in -r and the run's ID.
  EXPECT_NE(run.out.find("sync -w sf-acme-01 -p prj-web -r "), std::string::npos) << run.out;
  auto again = s.run({"run", "-w", "sf-acme-01", "-p", "prj-web"});
  // A refused second run still exits 0, so only the message tells the refusal apart.
  EXPECT_RUN_OK(again);
  EXPECT_NE(again.out.find("task already running for project prj-web"), std::string::npos) << again.out;
  running = s.run({"running", "-w", "sf-acme-01"});
  EXPECT_RUN_OK(running);
  EXPECT_NE(running.out.find("prj-web"), std::string::npos) << running.out;

  auto tasks = s.run({"sync", "tasks", "-w", "sf-acme-01", "-p", "prj-web"});
  EXPECT_RUN_OK(tasks);
  std::smatch arn;
  // arn[1] holds just the 32 hex digits that end the task ARN, which stop-task takes as --task.
  ASSERT_TRUE(std::regex_search(tasks.out, arn, std::regex("task/warehouses/([0-9a-f]{32})"))) << tasks.out;
  auto stop = s.run({"stop-task", "--cluster", "warehouses", "--task", arn[1]});
  EXPECT_RUN_OK(stop);
  EXPECT_NE(stop.out.find("Task successfully stopped!"), std::string::npos) << stop.out;
  auto stopped = s.run({"sync", "-w", "sf-acme-01", "-p", "prj-web"});
  EXPECT_RUN_OK(stopped);
  EXPECT_NE(stopped.out.find("stopped with exit code 143"), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.out.find("Finished"), std::string::npos) << stopped.out;
  // The project leaving the running list shows that the stop changed the sandbox's state, not only
  // its reply.
  running = s.run({"running", "-w", "sf-acme-01"});
  EXPECT_EQ(running.out.find("prj-web"), std::string::npos) << running.out;

  // Each optional block runs only when this build has the command, so builds without it still pass
  // while builds with it are checked.
  if (s.has({"feature", "frequency"})) {
    // info must not say custom before the change, so any custom found afterwards comes from this
    // command.
    EXPECT_EQ(info.out.find("custom"), std::string::npos) << info.out;
    auto set = s.run({"feature", "frequency", "-w", "rs-acme-01", "-f", "30m"});
    EXPECT_RUN_OK(set);
    auto after = s.run({"info", "-w", "rs-acme-01"});
    EXPECT_RUN_OK(after);
    EXPECT_NE(after.out.find("30 minutes"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("custom"), std::string::npos) << after.out;
  }

  // Rulesets go through the feature-flag service's JSON-RPC 2.0 side; the
  // second change reads back the first.
  if (s.has({"feature", "qa"})) {
    for (const char* high : {"50", "100"}) {
      auto qa = s.run({"feature", "qa", "-W", "acme", "--high", high});
      EXPECT_RUN_OK(qa);
      EXPECT_NE(qa.out.find("warehouse qa feature flag updated"), std::string::npos) << qa.out;
    }
    // An unknown workspace must fail the command with status 1 and a message naming it.
    auto unknown = s.run({"feature", "qa", "-W", "initech"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("failed to get workspace initech"), std::string::npos) << unknown.err;
  }

  // nested-objects sends records carrying only identity and flags or
  // options; everything else of the warehouse and the project stays.
  if (s.has({"feature", "nested-objects"})) {
    auto nested = s.run({"feature", "nested-objects", "-w", "sf-acme-01", "-p", "prj-ios"});
    EXPECT_RUN_OK(nested);
    // Both lines must appear, in this order: the project settings first, then the warehouse
    // settings.
    EXPECT_NE(nested.out.find("acme-ios project settings for updated\nwarehouse settings updated\n"),
              std::string::npos)
        << nested.out;
    auto after = s.run({"info", "-w", "sf-acme-01"});
    EXPECT_RUN_OK(after);
    EXPECT_NE(after.out.find("Acme Snowflake"), std::string::npos) << after.out;
    // The Nested Objects row must end in a check mark, with any run of non-space characters
    // allowed just before it.
    EXPECT_TRUE(std::regex_search(after.out, std::regex(R"(Nested Objects +\| \S*✔)"))) << after.out;
    auto again = s.run({"feature", "nested-objects", "-w", "sf-acme-01", "-p", "prj-ios", "--disable"});
    EXPECT_RUN_OK(again);
    EXPECT_NE(again.out.find("acme-ios project settings for updated"), std::string::npos) << again.out;
  }

  // The first telvane-source creates the workspace's project, the second
  // finds it.
  if (s.has({"feature", "telvane-source"})) {
    auto created = s.run({"feature", "telvane-source", "-W", "globex"});
    EXPECT_RUN_OK(created);
    // Only the prj- prefix is checked, since the created project's ID is not known in advance.
    EXPECT_NE(created.out.find("telvane source successfully configured (telvane :: prj-"), std::string::npos)
        << created.out;
    auto found = s.run({"feature", "telvane-source", "-W", "globex", "-s", "other"});
    EXPECT_RUN_OK(found);
    EXPECT_NE(found.out.find("workspace already hase telvane source configured (telvane :: prj-"),
              std::string::npos)
        << found.out;
  }

  if (s.has({"schemas", "export"}) && s.has({"schemas", "import"})) {
    auto exported = s.run({"schemas", "export", "-p", "prj-web"});
    EXPECT_RUN_OK(exported);
    // Matches the prj-web row for property shipping_method of order_completed, up to its flag. $1
    // keeps everything before the flag, so the replace flips just that false to true.
    const std::regex off("(prj-web,[^,\n]*,[^,\n]*,order_completed,[^,\n]*,shipping_method,)false,");
    ASSERT_TRUE(std::regex_search(exported.out, off)) << exported.out;
    const std::string changed = std::regex_replace(exported.out, off, "$1true,");
    // import reads the changed CSV from standard input. Without --dry-run=false it must only
    // report the change, as the unchanged export below confirms.
    auto dry = runProcess({"schemas", "import"}, testEnvironment(s.env()), changed);
    EXPECT_RUN_OK(dry);
    EXPECT_NE(dry.out.find("shipping_method"), std::string::npos) << dry.out;
    auto unchanged = s.run({"schemas", "export", "-p", "prj-web"});
    EXPECT_EQ(unchanged.out, exported.out) << "a dry run changes nothing";
    auto applied = runProcess({"schemas", "import", "--dry-run=false"}, testEnvironment(s.env()), changed);
    EXPECT_RUN_OK(applied);
    auto now = s.run({"schemas", "export", "-p", "prj-web"});
    // Only the applied import must change the export.
    EXPECT_TRUE(std::regex_search(now.out, std::regex("order_completed,[^,\n]*,shipping_method,true,"))) << now.out;
  }

  if (s.has({"schemas"})) {
    auto listing = s.run({"schemas", "-p", "prj-web"});
    EXPECT_RUN_OK(listing);
    EXPECT_NE(listing.out.find("order_completed"), std::string::npos) << listing.out;
    // A collection of another project must not be listed.
    EXPECT_EQ(listing.out.find("accounts"), std::string::npos) << "only the project asked for";
  }
  if (s.has({"schemas", "update"}) && s.has({"schemas", "update-collections"}) && s.has({"schemas", "export"})) {
    // The patterns are anchored with ^ and $, so only names equal to pages and context_ip match,
    // not names that contain them.
    auto property = s.run({"schemas", "update", "-p", "prj-web", "-c", "^pages$", "-P", "^context_ip$", "--enable"});
    EXPECT_RUN_OK(property);
    auto collection = s.run({"schemas", "update-collections", "-p", "prj-web", "-c", "^debug_ping$", "--enable"});
    EXPECT_RUN_OK(collection);
    auto now = s.run({"schemas", "export", "-p", "prj-web"});
    EXPECT_TRUE(std::regex_search(now.out, std::regex(",pages,[^,\n]*,context_ip,true,"))) << now.out;
    // A collection row has an empty property cell, hence the two commas before true.
    EXPECT_TRUE(std::regex_search(now.out, std::regex(",debug_ping,[^,\n]*,,true,"))) << now.out;
  }

  if (s.has({"objects"})) {
    auto object = s.run({"objects", "-p", "prj-salesforce", "-c", "accounts", "-o", "0015g00000AcmeA1"});
    EXPECT_RUN_OK(object);
    EXPECT_NE(object.out.find("Initech"), std::string::npos) << object.out;
  }
}

// Two projects' runs on one warehouse that started in the same second share
// a run ID. Each run's loader tasks carry a started-by tag of their own, so
// history shows each run's two loader exit codes, not all four.
TEST(Sandbox, RunsStartedInTheSameSecondKeepTheirOwnLoaderExitCodes) {
  // QX_SOURCE_DIR has no default here, so the build must define it.
  std::ifstream demo(std::string(QX_SOURCE_DIR) + "/sandbox/data/demo.json");
  nlohmann::json data = nlohmann::json::parse(demo);
  // Empty history and running lists leave only the two runs below, so the history table holds just
  // their rows.
  data["history"] = nlohmann::json::array();
  data["running"] = nlohmann::json::array();
  // The two runs differ only in project: same warehouse, start time and phases, so they start in
  // the same second.
  for (const char* project : {"prj-web", "prj-salesforce"})
    data["running"].push_back({{"warehouse", "rs-acme-01"},
                               {"project", project},
                               {"type", "run"},
                               {"startedMinutesAgo", 30},
                               {"runGroup", "scheduled"},
                               {"phases", nlohmann::json::array({nlohmann::json::array({"scanner", 60}),
                                                                 nlohmann::json::array({"downloader", 60}),
                                                                 nlohmann::json::array({"processor", 60}),
                                                                 nlohmann::json::array({"loader", 60})})}});
  // mkstemp fills in the X's and creates the file, and the descriptor is closed because ofstream
  // writes the JSON through the path.
  char path[] = "/tmp/qx-sandbox-data-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << data.dump();
  {
    // The inner scope stops the sandbox before the data file is unlinked.
    Sandbox s(std::string("--data ") + path);
    ASSERT_TRUE(s.started());
    auto history = s.run({"history", "-w", "rs-acme-01"});
    EXPECT_RUN_OK(history);
    std::vector<std::string> runIDs, codes;
    // A row starts with a numeric run ID cell and ends with a cell whose trailing spaces the
    // capture leaves out. For example, "|  17 | x |  0, 0 |" gives "17" and "0, 0".
    static const std::regex row(R"(^\| +([0-9]+) +\|.*\| +([^|]*[^ |]) +\|$)");
    size_t start = 0;
    for (size_t nl; (nl = history.out.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::smatch m;
      const std::string line = history.out.substr(start, nl - start);
      if (std::regex_match(line, m, row)) {
        runIDs.push_back(m[1]);
        codes.push_back(m[2]);
      }
    }
    // ASSERT stops the test before runIDs[0] and runIDs[1] could index past the end.
    ASSERT_EQ(runIDs.size(), 2u) << history.out;
    EXPECT_EQ(runIDs[0], runIDs[1]) << history.out;
    // Each run's last cell lists two loader exit codes, so four codes in a cell would mean the
    // tasks were matched by run ID alone.
    EXPECT_EQ(codes, (std::vector<std::string>{"0, 0", "0, 0"})) << history.out;
  }
  unlink(path);
}

TEST(Sandbox, RefusesRequestsSignedWithAnotherSecret) {
  Sandbox s;
  ASSERT_TRUE(s.started());
  // Signed with the sandbox's secret, the request reaches ECS, which knows
  // no such task.
  auto sound = s.run({"stop-task", "--cluster", "warehouses", "--task", "0123456789abcdef"});
  EXPECT_EQ(sound.status, 1);
  EXPECT_NE(sound.err.find("The referenced task was not found."), std::string::npos) << sound.err;

  // Same key ID with a different secret: the signature check fails before ECS looks up the task,
  // so the not-found message must be absent.
  auto forged = s.run({"stop-task", "--cluster", "warehouses", "--task", "0123456789abcdef"},
                      {{"AWS_SECRET_ACCESS_KEY", "not-the-sandbox-secret"}});
  EXPECT_EQ(forged.status, 1);
  EXPECT_NE(forged.err.find("InvalidSignatureException"), std::string::npos) << forged.err;
  EXPECT_EQ(forged.err.find("The referenced task was not found."), std::string::npos) << forged.err;
  // STS refuses the same signature, so the account lookup warns.
  EXPECT_NE(forged.err.find("failed to determine AWS account ID"), std::string::npos) << forged.err;

  // An access key ID the sandbox does not know is refused as an unknown client, while the
  // sandbox's secret stays in place.
  auto stranger = s.run({"stop-task", "--cluster", "warehouses", "--task", "0123456789abcdef"},
                        {{"AWS_ACCESS_KEY_ID", "AKIAUNKNOWNKEY000000"}});
  EXPECT_EQ(stranger.status, 1);
  EXPECT_NE(stranger.err.find("UnrecognizedClientException"), std::string::npos) << stranger.err;
}

TEST(Sandbox, ServesTheObjectsTableAndFilesToOurAwsClient) {
  Sandbox s;
  ASSERT_TRUE(s.started());
  auto vars = s.env();
  // The session reads only the sandbox's exports, not this process's environment. A name absent
  // from them comes back as nullopt.
  aws::Env env = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  aws::Session session(env);

  // The internal ID of Salesforce account 0015g00000AcmeA1: project, source,
  // collection and the hex of the ID's Base64.
  const std::string id =
      "prj-salesforce::salesforce::prj-salesforce::accounts::4d4441784e5763774d4441774d45466a625756424d513d3d";
  aws::DynamoDB dynamo(session);
  // The key is given in attribute-value form, with "S" marking a string.
  auto item = dynamo.getItem("objects", {{"__telvane_internal_id", {{"S", id}}}});
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ((*item)["name"], (nlohmann::json{{"S", "Initech"}})) << item->dump();
  EXPECT_EQ((*item)["number_of_employees"], (nlohmann::json{{"N", "420"}})) << item->dump();
  EXPECT_EQ((*item)["tags"], (nlohmann::json{{"SS", {"enterprise", "renewal-2027"}}})) << item->dump();
  // A key that is not in the table is no error: the call succeeds with an empty item.
  auto missing = dynamo.getItem("objects", {{"__telvane_internal_id", {{"S", id + "00"}}}});
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(missing->empty()) << missing->dump();
  // An unknown table fails the call, and its message carries the service's error type.
  auto otherTable = dynamo.getItem("users", {{"__telvane_internal_id", {{"S", id}}}});
  ASSERT_FALSE(otherTable);
  EXPECT_NE(otherTable.error().message.find("ResourceNotFoundException"), std::string::npos);

  aws::S3 s3(session);
  auto file = s3.getObject("doraredevi-sandbox-config", "README");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_TRUE(file->starts_with("Objects of the sandbox's S3")) << *file;
  auto none = s3.getObject("doraredevi-sandbox-config", "no/such key");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message.find("NoSuchKey"), std::string::npos) << none.error().message;

  // The shared BigQuery credentials live in a bucket of us-west-2: read
  // there, and refused to a request scoped to the sandbox's own region.
  aws::SessionOptions west;
  west.region = "us-west-2";
  // With no retries, the read's first answer is the one checked.
  west.maxRetries = 0;
  auto shared = aws::S3(aws::Session(env, west)).getObject("telvanelabs-high-load-secrets-production", "warehouses/bqcli");
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_NE(shared->find("service_account"), std::string::npos) << *shared;
  // The default session is scoped to the sandbox's region and is refused, with a message naming
  // the bucket's region.
  auto wrongRegion = s3.getObject("telvanelabs-high-load-secrets-production", "warehouses/bqcli");
  ASSERT_FALSE(wrongRegion);
  EXPECT_NE(wrongRegion.error().message.find("us-west-2"), std::string::npos) << wrongRegion.error().message;
}

TEST(Sandbox, DemoTourRunsToTheEnd) {
  const std::string binary = QX_SANDBOX_PATH;
  // The build directory is the sandbox path up to its last '/'. For example, build/quorvex-sandbox
  // gives build.
  const std::string build = binary.substr(0, binary.rfind('/'));
  // env -i gives the script only PATH, TERM and HOME, so nothing from the test process's
  // environment reaches it. 2>&1 puts errors into out for the failure message.
  const std::string command = "cd '" + std::string(QX_SOURCE_DIR) + "' && env -i PATH=/usr/bin:/bin TERM=dumb " +
                              "HOME=/nonexistent scripts/demo '" + build + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  const std::string out = readAll(p);
  // pclose returns a wait status, which WIFEXITED and WEXITSTATUS decode.
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("That was the tour."), std::string::npos) << out;
  EXPECT_NE(out.find("Task successfully stopped!"), std::string::npos) << out;
}

// With QUORVEX_DEBUG=api, the tour's commands, cli sessions (through a
// stand-in sudo that prints its arguments), usage tracking and a container
// credentials source all show their exchanges on standard error, and none of
// the secrets they carry appears there.
TEST(Sandbox, WireTraceShowsEveryExchangeAndNoSecret) {
  Sandbox s;
  ASSERT_TRUE(s.started());
  char dir[] = "/tmp/qx-trace-XXXXXX";
  // mkdtemp replaces the X's in dir itself, so dir then names the created folder.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string sudo = std::string(dir) + "/sudo";
  // Prints its arguments, and the environment file the passwords travel in.
  std::ofstream(sudo) << "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n  printf '%s\\n' \"$a\"\n"
                         "  [ \"$prev\" = --env-file ] && cat \"$a\"\n  prev=$a\ndone\n";
  chmod(sudo.c_str(), 0755);

  std::string err, out;
  // Every step runs with the trace on and the fake sudo first on PATH. Its streams are appended to
  // err and out across steps, so the checks below cover the whole session.
  auto step = [&](const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    auto env = testEnvironment(s.env());
    env["QUORVEX_DEBUG"] = "api";
    env["PATH"] = std::string(dir) + ":/usr/bin:/bin";
    for (const auto& [k, v] : extra) env[k] = v;
    auto r = runProcess(args, env);
    err += r.err;
    out += r.out;
    return r;
  };

  const std::string writeKey = "wk-trace-check-0042-write-key";
  const std::string rpc = s.env().at("DB_SERVICE_ADDR");
  // The database address with its last path part cut off serves as the analytics endpoint, so
  // usage tracking posts to the sandbox.
  const std::string base = rpc.substr(0, rpc.rfind('/'));
  EXPECT_RUN_OK(step({"info", "-w", "rs-acme-01", "--show-password", "--write-key", writeKey,
                      "--analytics-endpoint", base}));
  EXPECT_RUN_OK(step({"history", "-w", "rs-acme-01", "-p", "prj-web"}));
  EXPECT_RUN_OK(step({"sync", "-w", "rs-acme-01", "-p", "prj-web"}));
  EXPECT_RUN_OK(step({"run", "-w", "sf-acme-01", "-p", "prj-web"}));
  auto tasks = step({"sync", "tasks", "-w", "sf-acme-01", "-p", "prj-web"});
  std::smatch arn;
  // The stop runs only when a task ARN was found in the listing.
  if (std::regex_search(tasks.out, arn, std::regex("task/warehouses/([0-9a-f]{32})")))
    EXPECT_RUN_OK(step({"stop-task", "--cluster", "warehouses", "--task", arn[1]}));
  if (s.has({"feature", "qa"})) step({"feature", "qa", "-W", "acme", "--high", "50"});
  if (s.has({"objects"})) step({"objects", "-p", "prj-salesforce", "-c", "accounts", "-o", "0015g00000AcmeA1"});
  // One cli session per warehouse; each ends once the fake sudo has printed its arguments and
  // exited.
  for (const char* w : {"rs-acme-01", "sf-acme-01", "pg-acme-01", "bq-acme-01"}) EXPECT_RUN_OK(step({"cli", "-w", w}));

  // Credentials from a container credentials endpoint instead of the
  // environment: the same secret key, and a session token.
  const std::string secretKey = s.env().at("AWS_SECRET_ACCESS_KEY");
  const std::string sessionToken = "sandbox-container-session-token-7731";
  fakes::AwsServer container;
  container.onPath("GET", "/creds",
                   fakes::AwsAnswer::json(R"({"AccessKeyId":")" + s.env().at("AWS_ACCESS_KEY_ID") +
                                          R"(","SecretAccessKey":")" + secretKey + R"(","Token":")" + sessionToken +
                                          R"(","Expiration":"2099-01-01T00:00:00Z"})"));
  // Both key variables are empty here, so the trace must show the GET of the container URL,
  // checked below.
  step({"info", "-w", "sf-acme-01", "--show-password"},
       {{"AWS_ACCESS_KEY_ID", ""}, {"AWS_SECRET_ACCESS_KEY", ""}, {"AWS_CONTAINER_CREDENTIALS_FULL_URI", container.url() + "/creds"}});

  // Every kind of exchange is there.
  for (const char* kind : {
           "\"method\":\"DatabaseSetting.GetOne\"",  // JSON-RPC 1.0
           "\"method\":\"Secret.Decrypt\"",          // the secrets service
           "/v1/batch",                              // usage tracking
           "Action=GetCallerIdentity",               // STS
           "AmazonEC2ContainerServiceV20141113.",    // ECS
           "[S3 object content not shown:",          // S3
           ">>> GET " ,                              // the credentials source (below)
       })
    EXPECT_NE(err.find(kind), std::string::npos) << kind << "\n" << err.substr(0, 4000);
  // The credentials source must be traced with its full URL, not just any GET.
  EXPECT_NE(err.find(">>> GET " + container.url() + "/creds"), std::string::npos);
  if (s.has({"feature", "qa"})) EXPECT_NE(err.find("\"jsonrpc\":\"2.0\""), std::string::npos);
  if (s.has({"objects"})) EXPECT_NE(err.find("DynamoDB_20120810.GetItem"), std::string::npos);
  EXPECT_NE(err.find("<<< 200 OK after "), std::string::npos);

  // And no secret: the AWS secret key and session token, the passwords the
  // sessions were given (in their environment) and info showed, the
  // ciphertexts of the demo data, the shared credentials object, the write key.
  std::vector<std::string> secrets = {secretKey, sessionToken, writeKey, "service_account",
                                      "not a real credential"};
  // Passwords come from out: the env-file lines the fake sudo printed, and the password row of
  // info --show-password. Capture group 1 is the value.
  for (const std::regex& re : {std::regex("(?:PGPASSWORD|SNOWSQL_PWD)=(\\S+)"), std::regex("\\| password +\\| (\\S+) ")}) {
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
      secrets.push_back((*it)[1].str());
  }
  // At least three values must have been found beyond the five fixed ones, or the scan would prove
  // nothing.
  EXPECT_GE(secrets.size(), 8u) << out;
  std::ifstream data(std::string(QX_SOURCE_DIR) + "/sandbox/data/demo.json");
  const std::string demo((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
  // Every ciphertext in the demo data is added, matched only in the "ciphertext": "..." form with
  // one space.
  const std::regex ciphertext(R"re("ciphertext": "([^"]+)")re");
  for (std::sregex_iterator it(demo.begin(), demo.end(), ciphertext), end; it != end; ++it)
    secrets.push_back((*it)[1].str());
  for (const auto& secret : secrets) {
    // An empty needle is found at position 0 of any trace, so an empty entry stops the test here
    // instead.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(err.find(secret), std::string::npos) << "trace shows " << secret;
  }

  // Any other value of the switch is ignored.
  auto quiet = step({"history", "-w", "rs-acme-01", "-p", "prj-web"}, {{"QUORVEX_DEBUG", "API"}});
  // A value other than api, even one differing only in case, must leave standard error entirely
  // empty.
  EXPECT_EQ(quiet.err, "");
  // The folder is removed only after the fake sudo inside it, since rmdir needs an empty folder.
  std::remove(sudo.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace qx::e2e
