// The cli command with a fake "sudo" on PATH that records its arguments and
// the env file's content and mode, and whether the file is gone once read: per kind the hint, the container options,
// the client's command line and the secrets in the env file; the regulation,
// password and fallback rules; and the failures that start nothing.
#include "cmd/cli.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/files.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using fakes::readFile;
using fakes::AwsAnswer;
using nlohmann::json;

constexpr const char* kFakeSudo = R"SH(#!/bin/sh
log="$QX_FAKE_SUDO_LOG"
: > "$log/args"
for a in "$@"; do printf '%s\0' "$a" >> "$log/args"; done
prev=
for a in "$@"; do
  if [ "$prev" = "--env-file" ]; then
    stat -c %a "$a" > "$log/mode"
    stat -c %a "$(dirname "$a")" > "$log/dirmode"
    printf '%s' "$a" > "$log/envpath"
    cat "$a" > "$log/envfile"
    # Once read, the file and its folder go while the session still runs.
    i=0
    while [ -e "$(dirname "$a")" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
    if [ -e "$(dirname "$a")" ]; then echo kept > "$log/afterread"; else echo gone > "$log/afterread"; fi
  fi
  prev=$a
done
# An interrupt typed at the terminal reaches the whole foreground group.
if [ -n "$QX_FAKE_SUDO_INTERRUPT" ]; then kill -INT $PPID; fi
exit 7
)SH";

// A folder with the fake sudo, put first on PATH for the test's lifetime.
class FakeSudo {
 public:
  // Makes a fresh root folder holding bin, log and tmp, then points TMPDIR, PATH and
  // QX_FAKE_SUDO_LOG at it; the destructor puts back what it found.
  explicit FakeSudo(bool installed = true) {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a local
    // string, not a literal.
    std::string pattern = (fs::temp_directory_path() / "qx-sudo-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "log");
    // The env file's private folder goes under a temporary folder of the
    // test's own, so what it leaves behind is this run's alone.
    fs::create_directories(dir_ / "tmp");
    // An optional is used so the destructor can tell an unset TMPDIR, which it unsets again, from
    // one that was set, which it restores.
    if (const char* tmp = getenv("TMPDIR")) oldTmp_ = tmp;
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // Only MissingSudoIsAnError passes false, leaving bin empty.
    if (installed) {
      std::ofstream(dir_ / "bin" / "sudo") << kFakeSudo;
      // Without the execute bit the shell's PATH lookup would skip the script.
      fs::permissions(dir_ / "bin" / "sudo", fs::perms::owner_all);
    }
    const char* path = getenv("PATH");
    // An unset PATH is kept as empty, so the destructor sets PATH to "" rather than leaving it
    // pointing at this folder.
    oldPath_ = path ? path : "";
    // Without the fake, nothing else on PATH may stand in for it.
    setenv("PATH", installed ? ((dir_ / "bin").string() + ":" + oldPath_).c_str() : (dir_ / "bin").c_str(), 1);
    // The script reads this variable to find where to write its logs.
    setenv("QX_FAKE_SUDO_LOG", (dir_ / "log").c_str(), 1);
  }
  // Restores the environment so tests that run later in the same process see the original PATH and
  // TMPDIR. It also clears the interrupt switch that RegulationTimeoutPickerAndInterrupts sets.
  ~FakeSudo() {
    setenv("PATH", oldPath_.c_str(), 1);
    if (oldTmp_) setenv("TMPDIR", oldTmp_->c_str(), 1);
    else unsetenv("TMPDIR");
    unsetenv("QX_FAKE_SUDO_LOG");
    unsetenv("QX_FAKE_SUDO_INTERRUPT");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir_, ec);
  }

  // The script truncates log/args as its first step, so this file exists only if the program
  // actually ran sudo.
  bool started() const { return fs::exists(dir_ / "log" / "args"); }
  // What the program left in the temporary folder.
  bool tmpEmpty() const { return fs::is_empty(dir_ / "tmp"); }
  // The expected parent of the program's private env-file folder, checked as a path prefix.
  std::string tmpDir() const { return (dir_ / "tmp").string(); }

  // The arguments, with the env file's path shown as <env-file>.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    // A NUL-separated list in which each argument, including the last, ends with a NUL.
    std::string all = readFile(dir_ / "log" / "args");
    std::string envPath = envFilePath();
    // Each pass takes the text up to the next NUL. Because the last argument also ends with one,
    // the loop stops exactly at the end, with no empty entry.
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\0', at);
      std::string a = all.substr(at, end - at);
      // The env file's path is random per run, so it is swapped for a fixed placeholder that
      // expected lists can spell out. When no path was logged, nothing is replaced.
      out.push_back(!envPath.empty() && a == envPath ? "<env-file>" : a);
      at = end + 1;
    }
    return out;
  }
  std::string envFile() const { return readFile(dir_ / "log" / "envfile"); }
  std::string envFilePath() const { return readFile(dir_ / "log" / "envpath"); }
  std::string mode() const { return readFile(dir_ / "log" / "mode"); }
  std::string dirMode() const { return readFile(dir_ / "log" / "dirmode"); }
  std::string afterRead() const { return readFile(dir_ / "log" / "afterread"); }

 private:
  // Root of the bin, log and tmp folders; everything under it is removed in the destructor.
  fs::path dir_;
  std::string oldPath_;
  std::optional<std::string> oldTmp_;
};

// Kind identifiers mapped to display names, served by the fake. mysql is listed here, yet Cli
// rejects it as an unrecognized kind, so being known to the service is not enough.
std::map<std::string, std::string> allKinds() {
  return {{"db-postgres", "postgres"},     {"db-redshift", "redshift"},     {"db-snowflake", "snowflake"},
          {"db-bigquery", "bigquery"},     {"db-db2", "db2"},               {"db-azuresqldb", "azuresqldb"},
          {"db-azuresqldw", "azuresqldw"}, {"db-mysql", "mysql"}};
}

// Always warehouse w1 of kind "db-" + kind. The given settings replace the plain ones entirely. A
// regulated warehouse carries disallowDirectAccess, which Cli refuses unless the caller bypasses
// the regulation.
json warehouse(const std::string& kind, json settings, bool regulated = false) {
  json w = fakes::plainWarehouse("w1", "db-" + kind, "", true);
  w["settings"] = std::move(settings);
  if (regulated) w["options"] = {{"disallowDirectAccess", true}};
  return w;
}

const std::string kImage = "registry.doraredevi.internal/warehouse-sql-clients:latest";
// The object the bigquery kind reads its shared credentials from when the warehouse has no
// password of its own.
const std::string kSharedCredsPath = "/telvanelabs-high-load-secrets-production/warehouses/bqcli";
// Printed after the client's hint whenever the timeout is not ignored.
const std::string kCaution = "CAUTION: The session will be automatically killed after 12 hours\n";

// The expected sudo argument list is docker run, interactive with a terminal and removed on exit,
// followed by the case's options, the image and the client command. The stop timeout is 43200 s,
// that is 12 × 3600, matching the 12 hours in kCaution.
std::vector<std::string> sessionArgs(std::vector<std::string> options, std::vector<std::string> client) {
  std::vector<std::string> out = {"docker", "run", "-i", "-t", "--rm", "--stop-timeout", "43200"};
  out.insert(out.end(), options.begin(), options.end());
  out.push_back(kImage);
  out.insert(out.end(), client.begin(), client.end());
  return out;
}

TEST(CliCommand, EveryKindStartsItsClient) {
  struct Case {
    const char* name;
    json warehouse;
    std::string wantHint;
    std::vector<std::string> wantArgs;
    std::string wantEnvFile;  // empty: no env file
    std::vector<std::string> secrets;  // never on the command line
  };
  // The postgres URL percent-encodes its parts: user "u@x:y" becomes u%40x%3Ay and database "my
  // db" becomes my%20db. A missing or non-numeric port falls back to 5432 (the boolean case),
  // while 6543 stored as a number is used as is. A ciphertext is decrypted and used even when a
  // plain password is also set.
  const std::vector<Case> cases = {
      {"postgres without port, URL encoded",
       warehouse("postgres", {{"username", "u@x:y"}, {"password", "p@ss:w/rd"}, {"hostname", "db.example.com"},
                              {"database", "my db"}}),
       "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"pgcli", "postgres://u%40x%3Ay@db.example.com:5432/my%20db"}),
       "PGPASSWORD=p@ss:w/rd\n", {"p@ss"}},
      {"redshift with port and ciphertext winning over password",
       warehouse("redshift", {{"username", "u"}, {"ciphertext", "CT"}, {"password", "plain-loses"},
                              {"encrypted", false}, {"hostname", "rs"}, {"port", "5439"}, {"database", "dev"}}),
       "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"pgcli", "postgres://u@rs:5439/dev"}), "PGPASSWORD=decrypted pw\n",
       {"decrypted", "plain-loses", "CT"}},
      // A port stored as a number is the port info shows, not the default.
      {"postgres with a numeric port uses it",
       warehouse("postgres", {{"username", "u"}, {"password", "pw"}, {"hostname", "h"}, {"port", 6543}, {"database", "d"}}),
       "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"pgcli", "postgres://u@h:6543/d"}), "PGPASSWORD=pw\n", {}},
      {"redshift with a numeric port uses it",
       warehouse("redshift", {{"username", "u"}, {"password", "pw"}, {"hostname", "rs"}, {"port", 5439}, {"database", "dev"}}),
       "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"pgcli", "postgres://u@rs:5439/dev"}), "PGPASSWORD=pw\n", {}},
      {"postgres with a port of another kind uses 5432",
       warehouse("postgres", {{"username", "u"}, {"password", "pw"}, {"hostname", "h"}, {"port", true}, {"database", "d"}}),
       "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"pgcli", "postgres://u@h:5432/d"}), "PGPASSWORD=pw\n", {}},
      {"snowflake",
       warehouse("snowflake", {{"username", "u"}, {"password", "s3cr=t "}, {"account", "acc"}, {"warehouse", "wh"},
                               {"database", "db"}}),
       "snowsql - REMEMBER: When done, close your connection typing \"!exit\"\n",
       sessionArgs({"--env-file", "<env-file>"},
                   {"snowsql", "--accountname", "acc", "--dbname", "db", "--warehouse", "wh", "--username", "u"}),
       "SNOWSQL_PWD=s3cr=t \n", {"s3cr"}},
      {"bigquery with its own password",
       warehouse("bigquery", {{"password", "tok"}, {"gc-project", "proj"}}),
       "bqcli - REMEMBER: When done, close your connection typing \"exit\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"bqcli", "--project_id", "proj"}), "GC_TOKEN=dG9r\n", {"dG9r"}},
      {"bigquery falls back to the shared credentials",
       warehouse("bigquery", {{"gc-project", "proj"}}),
       "bqcli - REMEMBER: When done, close your connection typing \"exit\"\n",
       sessionArgs({"--env-file", "<env-file>"}, {"bqcli", "--project_id", "proj"}),
       "GC_TOKEN=eyJrIjoic2hhcmVkIn0=\n", {"eyJr"}},
      // The connection string is put together inside the container, from
      // the password the env file carries (DB2ConnectionStringIsBuiltInside).
      {"db2 builds its connection string inside the container",
       warehouse("db2", {{"username", "u"}, {"password", "s3cr=t"}, {"port", "50000"}, {"hostname", "h"},
                         {"database", "d"}, {"security", "SSL"}}),
       "db2cli - REMEMBER: When done, close your connection typing \"quit\"\n",
       sessionArgs({"--env-file", "<env-file>"},
                   {"sh", "-c",
                    "exec db2cli execsql -connstring 'HOSTNAME=h;PORT=50000;DATABASE=d;PROTOCOL=TCPIP;UID=u;PWD='"
                    "\"$QUORVEX_DB2_PWD\"';SECURITY=SSL'"}),
       "QUORVEX_DB2_PWD=s3cr=t\n", {"s3cr"}},
      {"azuresqldb with a ciphertext",
       warehouse("azuresqldb", {{"server", "srv"}, {"database", "d"}, {"username", "u"}, {"ciphertext", "CT"}}),
       "mssql-cli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"-e", "MSSQL_CLI_SERVER=srv.database.windows.net", "-e", "MSSQL_CLI_USER=u", "-e",
                    "MSSQL_CLI_DATABASE=d", "--env-file", "<env-file>"},
                   {"mssql-cli"}),
       "MSSQL_CLI_PASSWORD=decrypted pw\n", {"decrypted"}},
      {"azuresqldw with a plain password and a numeric database",
       warehouse("azuresqldw", {{"server", "srv"}, {"database", 42}, {"username", "u"}, {"password", "pw"}}),
       "mssql-cli - REMEMBER: When done, close your connection typing \"\\q\"\n",
       sessionArgs({"-e", "MSSQL_CLI_SERVER=srv.database.windows.net", "-e", "MSSQL_CLI_USER=u", "-e",
                    "MSSQL_CLI_DATABASE=42", "--env-file", "<env-file>"},
                   {"mssql-cli"}),
       "MSSQL_CLI_PASSWORD=pw\n", {}},
  };
  // Each case gets its own fake sudo, servers and streams, so logs and request counts never carry
  // over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSudo sudo;
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    fakes::serveDatabase(svc, {c.warehouse}, {fakes::workspace("ws-1", "acme")}, allKinds());
    // Every decryption returns the same plaintext, so each ciphertext case expects "decrypted pw"
    // in its env file.
    svc.onResult("Secret.Decrypt", json{{"plaintext", "decrypted pw"}});
    fakes::AwsServer aws;
    aws.allowUnused();  // the cases that stop early leave later answers unused
    // The shared credentials are served with status 200 so the fallback case can succeed.
    aws.onPath("GET", kSharedCredsPath, AwsAnswer{200, R"({"k":"shared"})", "binary/octet-stream", {}});
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};

    auto result = cmd::Cli(r, {"", "w1", false, false});
    ASSERT_TRUE(result) << result.error().message;
    // Only the hint and the caution go to standard output; secrets never do.
    EXPECT_EQ(s.out.str(), c.wantHint + kCaution);
    ASSERT_TRUE(sudo.started());
    EXPECT_EQ(sudo.args(), c.wantArgs);
    // A case with no expected env file must also have had no --env-file argument logged.
    if (c.wantEnvFile.empty()) {
      EXPECT_TRUE(sudo.envFilePath().empty());
    } else {
      EXPECT_EQ(sudo.envFile(), c.wantEnvFile);
      // 600 and 700 mean only the owner can read the file or enter its folder while it exists.
      EXPECT_EQ(sudo.mode(), "600\n");
      EXPECT_EQ(sudo.dirMode(), "700\n");
      // The program removed the folder while sudo was still running, within the script's roughly 5
      // s wait, rather than after the session ended.
      EXPECT_EQ(sudo.afterRead(), "gone\n");
      EXPECT_FALSE(fs::exists(sudo.envFilePath())) << "env file left behind";
      EXPECT_FALSE(fs::exists(fs::path(sudo.envFilePath()).parent_path())) << "private folder left behind";
      // The private folder is made under TMPDIR, here the fake's tmp folder, with a quorvex-cli-
      // prefix. tmpEmpty then shows nothing else was left there.
      EXPECT_TRUE(sudo.envFilePath().starts_with(sudo.tmpDir() + "/quorvex-cli-")) << sudo.envFilePath();
      EXPECT_TRUE(sudo.tmpEmpty());
    }
    // Each listed fragment of a secret must appear in no argument. For example, "p@ss" would
    // expose the postgres password if it leaked into the URL.
    for (const auto& secret : c.secrets)
      for (const auto& a : sudo.args()) EXPECT_EQ(a.find(secret), std::string::npos) << a;
    // The case is picked by its name. Only the shared-credentials case reads from S3, and it reads
    // exactly once.
    const bool shared = std::string(c.name).find("shared") != std::string::npos;
    EXPECT_EQ(aws.requests().size(), shared ? 1u : 0u);
    // The shared credentials live in us-west-2, whatever region the program
    // otherwise works in.
    if (shared && !aws.requests().empty()) {
      // In a signature-version-4 Authorization header the credential scope names the region, so
      // this checks which region was signed for.
      const std::string auth = aws.requests()[0].header("Authorization");
      EXPECT_NE(auth.find("/us-west-2/s3/aws4_request"), std::string::npos) << auth;
    }
  }
}

// What the container's shell makes of the DB2 session's command: a stand-in
// db2cli on PATH records its arguments, and the shell runs the command with
// the password in the variable the env file sets. The string must reach the
// client byte for byte, whatever the values hold.
TEST(CliCommand, DB2ConnectionStringIsBuiltInside) {
  // The password is kept apart from the other settings and merged in per case, so it can also be
  // checked as the env variable's value.
  struct Case {
    const char* name;
    json settings;
    std::string password;
    std::string want;
  };
  // The second case puts quotes, backticks, $() and ; into every field. The wanted string is those
  // bytes unchanged, with the fields in the fixed order HOSTNAME, PORT, DATABASE, PROTOCOL, UID,
  // PWD and then SECURITY when given.
  const std::vector<Case> cases = {
      {"plain, no security",
       {{"username", "u"}, {"port", "50000"}, {"hostname", "h"}, {"database", "d"}}, "pw",
       "HOSTNAME=h;PORT=50000;DATABASE=d;PROTOCOL=TCPIP;UID=u;PWD=pw"},
      {"shell syntax in every value",
       {{"username", "o'brien"}, {"port", "5'0"}, {"hostname", "$(touch pwned)"}, {"database", "`id` \"d\""},
        {"security", "SSL' ; echo '"}},
       "p'a\"s$HOME`id`\\ $(x) *;",
       "HOSTNAME=$(touch pwned);PORT=5'0;DATABASE=`id` \"d\";PROTOCOL=TCPIP;UID=o'brien;PWD=p'a\"s$HOME`id`\\ $(x) "
       "*;;SECURITY=SSL' ; echo '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "qx-db2-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::ofstream(dir / "db2cli") << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QX_DB2_ARGS\"\n";
    fs::permissions(dir / "db2cli", fs::perms::owner_all);

    fakes::JsonRpcServer svc;
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    json settings = c.settings;
    settings["password"] = c.password;
    // Called directly, without sudo, to get the argument list and the secrets the session would
    // pass.
    auto built = cmd::db2CLIArgs(r, {}, settings);
    ASSERT_TRUE(built) << built.error().message;
    // Exactly one secret, the password, under the name the command string reads from the
    // environment.
    ASSERT_EQ(built->secrets.size(), 1u);
    EXPECT_EQ(built->secrets[0].name, "QUORVEX_DB2_PWD");
    EXPECT_EQ(built->secrets[0].value, c.password);
    // The password reaches the shell only through the environment, never through argv.
    for (const auto& a : built->args) EXPECT_EQ(a.find(c.password), std::string::npos) << a;

    // The list is executed as /bin/sh's argv, so its first word must be the shell.
    ASSERT_EQ(built->args.at(0), "sh");
    std::vector<std::string> env = {"PATH=" + dir.string() + ":/usr/bin:/bin", "QX_DB2_ARGS=" + (dir / "args").string(),
                                    "QUORVEX_DB2_PWD=" + c.password};
    std::vector<char*> argv, envp;
    for (const auto& a : built->args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Working inside the case folder means that if "touch pwned" were ever run, the file would
      // land where the check on it looks. 127 marks a failed chdir or execve.
      if (chdir(dir.c_str()) == 0) execve("/bin/sh", argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // "execsql", NUL, "-connstring", NUL makes 7 + 1 + 11 + 1 = 20 bytes. The explicit length is
    // needed because constructing from a plain literal would stop at the first NUL.
    EXPECT_EQ(readFile(dir / "args"), std::string("execsql\0-connstring\0", 20) + c.want + std::string(1, '\0'));
    // No command substitution from the values ran in the shell.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(dir);
  }
}

TEST(CliCommand, FailuresStartNothing) {
  const json pg = {{"username", "u"}, {"password", "pw"}, {"hostname", "h"}, {"database", "d"}};
  // Decryption calls and S3 reads default to zero; only cases that get that far expect one.
  struct Case {
    const char* name;
    cmd::CliParams params;
    json warehouse;
    std::string wantError;
    std::string wantOut;
    size_t wantDecrypts = 0;
    size_t wantS3Reads = 0;
  };
  // Cases cover the order of checks. A username that is not text fails before the missing hostname
  // is noticed. A non-text password counts as missing. The line-break case has already printed its
  // hint when it fails, so output is only clean for failures found before that point.
  const std::vector<Case> cases = {
      {"no warehouse", {"", "", false, false}, warehouse("postgres", pg), "Warehouse ID is required", ""},
      {"unknown warehouse", {"", "w9", false, false}, warehouse("postgres", pg), "not found", ""},
      {"customer regulation", {"", "w1", false, false}, warehouse("postgres", pg, true),
       "The customer does not allow this operation", ""},
      {"unknown kind", {"", "w1", false, false}, warehouse("mysql", pg), "unrecognized warehouse kind: mysql", ""},
      {"no password", {"", "w1", false, false}, warehouse("postgres", {{"username", "u"}, {"hostname", "h"}}),
       "missing password", ""},
      {"password that is not text", {"", "w1", false, false},
       warehouse("postgres", {{"username", "u"}, {"password", 12}, {"hostname", "h"}, {"database", "d"}}),
       "missing password", ""},
      {"postgres checks in order", {"", "w1", false, false},
       warehouse("postgres", {{"username", 5}, {"password", "pw"}}), "Missing username", ""},
      {"postgres without hostname", {"", "w1", false, false},
       warehouse("postgres", {{"username", "u"}, {"password", "pw"}, {"database", "d"}}), "Missing hostname", ""},
      {"snowflake without account", {"", "w1", false, false},
       warehouse("snowflake", {{"username", "u"}, {"password", "pw"}, {"warehouse", "w"}, {"database", "d"}}),
       "Missing account", ""},
      {"db2 without port", {"", "w1", false, false},
       warehouse("db2", {{"username", "u"}, {"password", "pw"}, {"hostname", "h"}, {"database", "d"}}),
       "Missing port", ""},
      {"decryption refused", {"", "w1", false, false},
       warehouse("snowflake", {{"ciphertext", "CT"}, {"password", "pw"}}), "AccessDenied: not allowed", "", 1},
      {"bigquery does not fall back when decryption fails", {"", "w1", false, false},
       warehouse("bigquery", {{"ciphertext", "CT"}, {"gc-project", "p"}}), "AccessDenied: not allowed", "", 1},
      {"bigquery without project", {"", "w1", false, false}, warehouse("bigquery", {{"password", "pw"}}),
       "Project not found", ""},
      {"bigquery shared credentials missing", {"", "w1", false, false},
       warehouse("bigquery", {{"gc-project", "p"}}),
       "NoSuchKey: The specified key does not exist.\n\tstatus code: 404, request id: req-1", "", 0, 1},
      {"azure without server", {"", "w1", false, false},
       warehouse("azuresqldb", {{"database", "d"}, {"username", "u"}, {"password", "pw"}}),
       "invalid connection settings: Server is required", ""},
      {"azure decryption refused is final at once", {"", "w1", false, false},
       warehouse("azuresqldw", {{"server", "s"}, {"database", "d"}, {"username", "u"}, {"ciphertext", "CT"}}),
       "AccessDenied: not allowed", "", 1},
      {"a secret with a line break cannot travel", {"", "w1", false, false},
       warehouse("snowflake", {{"username", "u"}, {"password", "pw\nX=1"}, {"account", "a"}, {"warehouse", "w"},
                               {"database", "d"}}),
       "SNOWSQL_PWD holds a line break, which cannot be passed to the SQL client",
       "snowsql - REMEMBER: When done, close your connection typing \"!exit\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSudo sudo;
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    fakes::serveDatabase(svc, {c.warehouse}, {fakes::workspace("ws-1", "acme")}, allKinds());
    // Every decryption is refused, so a ciphertext never becomes a password. bigquery must then
    // fail rather than fall back to the shared credentials.
    svc.onError("Secret.Decrypt", "AccessDenied: not allowed");
    fakes::AwsServer aws;
    aws.allowUnused();  // the cases that stop early leave later answers unused
    // The shared credentials are answered with an S3 NoSuchKey error. The program reports it with
    // the code, the message, the status and the request id.
    aws.onPath("GET", kSharedCredsPath,
               AwsAnswer::xml("<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>",
                              404));
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};

    auto result = cmd::Cli(r, c.params);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.wantError);
    EXPECT_EQ(s.out.str(), c.wantOut);
    // No failure may reach sudo.
    EXPECT_FALSE(sudo.started());
    EXPECT_EQ(svc.callCount("Secret.Decrypt"), c.wantDecrypts);
    EXPECT_EQ(aws.requests().size(), c.wantS3Reads);
  }
}

TEST(CliCommand, RegulationTimeoutPickerAndInterrupts) {
  const json pg = {{"username", "u"}, {"password", "pw"}, {"hostname", "h"}, {"database", "d"}};
  const std::string hint = "pgcli - REMEMBER: When done, close your connection typing \"\\q\"\n";
  const std::string banner =
      "\n==== CAUTION ====\nThis customer has specifically asked us not to access their\n"
      "Warehouse arbitrarily. --bypass-customer-regulation should\nonly be used with *explicit* consent from a "
      "stakeholder at\nthe customer company.\nProceed with caution!\n==== CAUTION ====\n\n";
  // The signals the session takes over, each with a handling of its own
  // before the session.
  const int taken[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD};
  // The handlers in place before this test, restored at the end by the sigaction calls in the
  // check loop.
  std::map<int, struct sigaction> before;
  for (int sig : taken) {
    struct sigaction a {};
    // SIGHUP is ignored and the others are left at their default, giving a known mix to compare
    // against after the session.
    a.sa_handler = sig == SIGHUP ? SIG_IGN : SIG_DFL;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, &before[sig]);
  }

  FakeSudo sudo;
  // The fake interrupts the program while the session runs: the program
  // lives on, cleans up, and handles the signals as before afterwards.
  setenv("QX_FAKE_SUDO_INTERRUPT", "1", 1);
  fakes::JsonRpcServer svc;
  // The workspace holds only this regulated warehouse, so it is picked without asking, and
  // regulation needs the bypass flag.
  fakes::serveDatabase(svc, {warehouse("postgres", pg, true)}, {fakes::workspace("ws-1", "acme")}, allKinds());
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

  // Picked from the workspace (its only warehouse), with consent, no time limit.
  ASSERT_TRUE(cmd::Cli(r, {"acme", "", true, true}));
  // The picker's line and a blank line come first, then the regulation banner and the hint. There
  // is no caution, because the timeout is ignored.
  EXPECT_EQ(s.out.str(), "Automatically picking only available warehouse: w1\n\n" + banner + hint);
  // With the timeout ignored, --stop-timeout and its value are gone from the command.
  EXPECT_EQ(sudo.args(), (std::vector<std::string>{"docker", "run", "-i", "-t", "--rm", "--env-file", "<env-file>",
                                                   kImage, "pgcli", "postgres://u@h:5432/d"}));
  // The env file is removed even though sudo interrupted the program.
  EXPECT_FALSE(fs::exists(sudo.envFilePath()));
  for (int sig : taken) {
    struct sigaction after {};
    // This puts back the handler saved before the test and reads the one in force into after,
    // which must equal what was set before Cli ran.
    sigaction(sig, &before[sig], &after);
    EXPECT_EQ(after.sa_handler, sig == SIGHUP ? SIG_IGN : SIG_DFL) << strsignal(sig);
  }
}

TEST(CliCommand, MissingSudoIsAnError) {
  // PATH holds only the empty bin folder, so no real sudo can be found either.
  FakeSudo noSudo(/*installed=*/false);
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {warehouse("snowflake", {{"username", "u"}, {"password", "pw"}, {"account", "a"},
                                                     {"warehouse", "w"}, {"database", "d"}})},
                       {fakes::workspace("ws-1", "acme")}, allKinds());
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  auto result = cmd::Cli(r, {"", "w1", false, false});
  ASSERT_FALSE(result);
  // The message pairs the failed start with the system error text for a missing file.
  EXPECT_EQ(result.error().message, "unable to start sudo: No such file or directory");
  // Nothing of the env file is left behind.
  EXPECT_TRUE(noSudo.tmpEmpty());
}

TEST(CliCommand, Flags) {
  fakes::Streams s;
  // Only the command's definition is inspected here, and the test runs nothing.
  cmd::Runner r{fakes::makeDal("http://127.0.0.1:9/rpc"), &s.io};
  auto c = cmd::newCliCommand(r);
  EXPECT_EQ(c->name(), "cli");
  EXPECT_EQ(c->shortHelp(), "Connects to a warehouse");
  // find returns a pointer that is dereferenced directly, so each named flag must exist.
  EXPECT_EQ(c->flags().find("workspace-slug")->usage, "will show a picker for warehouses/projects from workspace");
  EXPECT_EQ(c->flags().find("warehouse-id")->usage, "warehouse");
  EXPECT_EQ(c->flags().find("ignore-timeout")->usage, "Use this flag to ignore the default container timeout of 12 hours");
  EXPECT_EQ(c->flags().find("bypass-customer-regulation")->usage,
            "Use it to bypass customer regulation. Do not use it unless you know what are you doing");
  // The short forms map to their long flag names.
  EXPECT_EQ(c->flags().findShort('i')->name, "ignore-timeout");
  EXPECT_EQ(c->flags().findShort('W')->name, "workspace-slug");
}

}  // namespace
}  // namespace qx
