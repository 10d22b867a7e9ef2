// The built binary as operators run it: start-up, help and the error exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "core/version.h"
#include "e2e/process.h"
#include "fakes/aws_server.h"
#include "fakes/fault_peer.h"

namespace qx::e2e {
namespace {

constexpr const char* kStsWarning = "failed to determine AWS account ID from STS credentials\n";

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

TEST(StartupTest, NoArgumentsPrintsRootHelp) {
  auto r = runProcess({}, testEnvironment());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Helps automate common operations within the Doraredevi v2 pipeline.\n\nUsage:\n"))
      << r.out;
  for (const char* cmd : {"cli", "feature", "history", "info", "objects", "ping", "qa", "redshift", "replay", "run",
                          "running", "schemas", "stop-task", "sync", "version", "help"})
    EXPECT_NE(r.out.find(std::string("\n  ") + cmd + " "), std::string::npos) << cmd;
  EXPECT_EQ(r.out.find("write-key"), std::string::npos);
  EXPECT_EQ(r.out.find("analytics-endpoint"), std::string::npos);
  // No credentials anywhere: every one of the seven service access objects warns.
  EXPECT_EQ(count(r.err, kStsWarning), 7u) << r.err;
}

// With an STS endpoint that accepts and never answers, start-up used to wait
// the whole exchange time-out of every attempt (about 40 minutes). The
// built-in lookup budget (3 s) bounds it; the warnings follow as usual.
TEST(StartupTest, SilentSTSDelaysStartUpOnlyByTheLookupBudget) {
  fakes::FaultPeer sts(fakes::FaultMode::Silent);
  auto r = runProcess({"--help"}, testEnvironment({{"AWS_ENDPOINT_URL", sts.url()},
                                                   {"AWS_REGION", "us-east-1"},
                                                   {"AWS_ACCESS_KEY_ID", "AKIDTEST"},
                                                   {"AWS_SECRET_ACCESS_KEY", "test-secret-key"}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, kStsWarning), 7u) << r.err;
  EXPECT_EQ(sts.requests(), 7u);  // one attempt per lookup: the budget is spent waiting for it
}

// Service text in an error reaches the terminal with its controls in caret
// form; the program's own colours stay.
TEST(StartupTest, ErrorLineShowsControlCharactersInCaretForm) {
  auto r = runProcess({"info", "--raw=\x1b]0;pwned\x07"}, testEnvironment());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error: invalid argument \"^[]0;pwned^G\" for \"-r, --raw\" flag"), std::string::npos) << r.err;
}

// --version names the build and stops before start-up's account lookups:
// with credentials and an STS endpoint that would answer, nothing is asked.
TEST(StartupTest, VersionPrintsTheBuildAndCallsNothing) {
  fakes::AwsServer aws;
  aws.on("GetCallerIdentity", fakes::AwsAnswer::callerIdentity("123456789012"));
  aws.allowUnused();  // the answer is there to catch a lookup that must not happen
  auto r = runProcess({"--version"}, testEnvironment({{"AWS_ENDPOINT_URL", aws.url()},
                                                      {"AWS_REGION", "us-east-1"},
                                                      {"AWS_ACCESS_KEY_ID", "AKIDTEST"},
                                                      {"AWS_SECRET_ACCESS_KEY", "test-secret-key"}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, versionLine() + "\n");
  EXPECT_TRUE(std::regex_match(r.out, std::regex("quorvex version [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f]{7,}\\))?\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(aws.requests().empty());

  // The root's help does not list it.
  auto help = runProcess({"--help"}, testEnvironment());
  EXPECT_EQ(help.out.find("--version"), std::string::npos) << help.out;
}

TEST(StartupTest, UnknownCommandFailsWithRootUsage) {
  auto r = runProcess({"bogus"}, testEnvironment());
  EXPECT_EQ(r.status, 1);
  auto at = r.err.find("Error: unknown command \"bogus\" for \"quorvex\"\n\nUsage:\n  quorvex [command]\n");
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST(StartupTest, SubcommandErrorPrintsRootUsageNotTheGroups) {
  auto r = runProcess({"sync", "logs", "--nope"}, testEnvironment());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: unknown flag: --nope\n\nUsage:\n  quorvex [command]\n"), std::string::npos) << r.err;
}

TEST(StartupTest, HiddenRootFlagsAreAcceptedEverywhere) {
  auto r = runProcess({"sync", "logs", "--write-key", "", "--analytics-endpoint=http://127.0.0.1:9", "--help"},
                      testEnvironment());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Print logs for the sync.")) << r.out;
  EXPECT_EQ(r.out.find("write-key"), std::string::npos);
}

TEST(StartupTest, ColourFollowsTheTerminalAndTerm) {
  // Standard output is a pipe here, so even a capable TERM gets no colour.
  auto r = runProcess({"bogus"}, testEnvironment({{"TERM", "xterm-256color"}}));
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace qx::e2e

namespace qx::e2e {
namespace {

// QUORVEX_TIMEOUT bounds a call to a service that accepts and never answers
// (instead of the ten minutes it would otherwise wait); a value that is not a
// duration stops the program before any call.
TEST(StartupTest, QuorvexTimeoutBoundsEachServiceCall) {
  fakes::FaultPeer db(fakes::FaultMode::Silent);
  const std::string addr = db.url() + "/rpc";
  auto r = runProcess({"info", "-w", "w1"}, testEnvironment({{"DB_SERVICE_ADDR", addr}, {"QUORVEX_TIMEOUT", "1s"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Post \"" + addr + "\": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
  EXPECT_EQ(db.requests(), 1u);

  for (const char* bad : {"soon", "0s"}) {
    auto invalid = runProcess({"info", "-w", "w1"}, testEnvironment({{"DB_SERVICE_ADDR", addr}, {"QUORVEX_TIMEOUT", bad}}));
    EXPECT_EQ(invalid.status, 1) << bad;
    EXPECT_TRUE(invalid.err.starts_with("Error: invalid QUORVEX_TIMEOUT")) << invalid.err;
    EXPECT_EQ(invalid.err.find("Usage:"), std::string::npos) << invalid.err;
    EXPECT_EQ(invalid.out, "") << bad;
  }
  EXPECT_EQ(db.requests(), 1u) << "no call is made with an invalid time-out";
}

// The wire trace starts by naming the build that wrote it.
TEST(StartupTest, WireTraceStartsWithTheVersion) {
  fakes::FaultPeer db(fakes::FaultMode::ServerErrorHtml);
  auto r = runProcess({"info", "-w", "w1"},
                      testEnvironment({{"DB_SERVICE_ADDR", db.url() + "/rpc"}, {"QUORVEX_DEBUG", "api"}}));
  EXPECT_EQ(r.status, 1);
  // Only the account lookups' warnings (no credentials here) come before it.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)quorvex version [0-9]+\\.[0-9]+\\.[0-9]+\n>>> POST ")))
      << r.err;
  EXPECT_LT(r.err.find("quorvex version"), r.err.find(">>> ")) << r.err;
  EXPECT_EQ(count(r.err, "quorvex version"), 1u) << r.err;
}

}  // namespace
}  // namespace qx::e2e

namespace qx::e2e {
namespace {

// The binary starts on systems with glibc 2.34 (RHEL 9, Amazon Linux 2023):
// it asks for no newer symbol version (arc4random is 2.36, the static
// unwinder's _dl_find_object 2.35).
TEST(StartupTest, BinaryNeedsAtMostGlibc234) {
  FILE* p = popen(("objdump -T '" + binaryPath() + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string symbols;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) symbols.append(buf, n);
  if (pclose(p) != 0 || symbols.empty()) GTEST_SKIP() << "objdump is not available";
  const std::regex version(R"(GLIBC_2\.([0-9]+)[^\n]*?([A-Za-z_][A-Za-z0-9_]*)\n)");
  int newest = 0;
  std::string newestSymbol;
  for (std::sregex_iterator it(symbols.begin(), symbols.end(), version), end; it != end; ++it) {
    const int minor = std::stoi((*it)[1]);
    if (minor > newest) {
      newest = minor;
      newestSymbol = (*it)[2];
    }
  }
  EXPECT_GT(newest, 0) << symbols.substr(0, 2000);
  EXPECT_LE(newest, 34) << "GLIBC_2." << newest << " for " << newestSymbol;
}

}  // namespace
}  // namespace qx::e2e
