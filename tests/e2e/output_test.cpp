// Standard output that cannot be written: a full disk fails the command with
// the usual error exit, and a reader that went away ends it at once and
// quietly, as a pipe writer ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::e2e {
namespace {

enum class Output { DevFull, PipeWithoutReader };

struct Finished {
  int exitStatus = -1;  // when it exited
  int signal = 0;       // when a signal ended it
  std::string err;
};

// Runs the binary with its standard output on `output` and standard error
// captured; ignoreSigpipe starts it with SIGPIPE ignored (as some shells and
// services start their children), so a write to a pipe without reader fails
// with EPIPE instead of ending the process.
Finished runWithOutput(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    Output output, bool ignoreSigpipe) {
  int errPipe[2], outPipe[2];
  if (pipe(errPipe) || pipe(outPipe)) return {};
  ExecLine line(args, env);
  if (output == Output::PipeWithoutReader) close(outPipe[0]);

  const pid_t pid = fork();
  if (pid == 0) {
    int out = output == Output::DevFull ? open("/dev/full", O_WRONLY) : outPipe[1];
    dup2(out, 1);
    dup2(errPipe[1], 2);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    struct sigaction action {};
    action.sa_handler = ignoreSigpipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &action, nullptr);
    execve(line.argv[0], line.argv.data(), line.envp.data());
    _exit(127);
  }
  close(errPipe[1]);
  close(outPipe[1]);
  if (output != Output::PipeWithoutReader) close(outPipe[0]);
  Finished r;
  char buf[4096];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

TEST(OutputEndToEnd, AFullDiskIsAnErrorNotASuccess) {
  fakes::JsonRpcServer db;
  fakes::serveDatabase(db, {fakes::plainWarehouse("w1", "db-redshift", "main", true)});
  const auto env = testEnvironment({{"DB_SERVICE_ADDR", db.url()}, {"SCHEMA_SERVICE_ADDR", db.url()}});
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {{}, "Error: unable to write output: No space left on device\n\nUsage:\n  quorvex [command]"},
      {{"info", "-w", "w1"}, "Error: unable to write output: No space left on device\n\nUsage:\n  quorvex [command]"},
      {{"help", "info"}, "Error: unable to write output: No space left on device\n\nUsage:\n  quorvex [command]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    auto r = runWithOutput(c.args, env, Output::DevFull, false);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(c.wantErr), std::string::npos) << r.err;
  }
}

TEST(OutputEndToEnd, AReaderThatWentAwayEndsItQuietly) {
  fakes::JsonRpcServer db;
  fakes::serveDatabase(db, {fakes::plainWarehouse("w1", "db-redshift", "main", true)});
  const auto env = testEnvironment({{"DB_SERVICE_ADDR", db.url()}});
  for (bool ignored : {false, true}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"info", "-w", "w1"}}) {
      SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored, " : "") + (args.empty() ? "help" : args[0]));
      auto r = runWithOutput(args, env, Output::PipeWithoutReader, ignored);
      EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.exitStatus;
      // Nothing but what start-up says anyway (the STS warning).
      EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace qx::e2e
