// quorvex-sandbox: every service quorvex talks to, played on 127.0.0.1 with
// seeded, stateful demo data.
//
//   quorvex-sandbox              serve in the foreground until Ctrl-C; prints
//                                the environment that points quorvex at it
//   quorvex-sandbox --env        start in the background and print that
//                                environment as export lines, for
//                                eval "$(quorvex-sandbox --env)"; stop it
//                                with kill "$QUORVEX_SANDBOX_PID"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "sandbox/server.h"
#include "wire/json.h"

#ifndef QX_SANDBOX_DATA
// The default data path, which can be replaced at build time by defining QX_SANDBOX_DATA.
#define QX_SANDBOX_DATA "sandbox/data/demo.json"
#endif

namespace {

using namespace qx;

constexpr std::string_view kUsage =
    "Usage: quorvex-sandbox [--env] [--data FILE] [--port N] [--aws-port N] [--log FILE]\n"
    "\n"
    "Serves the pipeline's services (database, sync-report, task-runner, ECS-state, schema,\n"
    "secrets, ping, QA, feature flags) and AWS (STS, ECS, DynamoDB, S3) on 127.0.0.1 with\n"
    "the demo data of FILE, until interrupted.\n"
    "\n"
    "  --env         start in the background and print export lines for the shell:\n"
    "                  eval \"$(quorvex-sandbox --env)\"   ...   kill \"$QUORVEX_SANDBOX_PID\"\n"
    "  --data FILE   the data file (default " QX_SANDBOX_DATA ")\n"
    "  --port N      port of the services (default: a free one)\n"
    "  --aws-port N  port of the AWS endpoint (default: a free one)\n"
    "  --log FILE    with --env, where the background sandbox writes its messages\n"
    "                (default /dev/null)\n";

// A port of 0 asks for a free port, as kUsage says. log is used only by the --env child.
struct Options {
  bool env = false;
  std::string data = QX_SANDBOX_DATA;
  int port = 0;
  int awsPort = 0;
  std::string log = "/dev/null";
};

// Accepts "--flag=value" and "--flag value". For --help, it returns a failure with an empty
// message, which main prints as plain usage with exit status 0.
Result<Options> parseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the text after '=' when there is one. Otherwise it consumes the next argument and
    // advances i past it.
    auto value = [&]() -> Result<std::string> {
      if (auto eq = a.find('='); eq != std::string::npos) return a.substr(eq + 1);
      if (i + 1 >= argc) return fail("flag needs an argument: " + a);
      return std::string(argv[++i]);
    };
    auto port = [&](int& out) -> Result<void> {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      char* end = nullptr;
      long p = std::strtol(v->c_str(), &end, 10);
      // The whole text must be a decimal number in 0..65535. "80x" leaves end on 'x', and an empty
      // value fails as well.
      if (v->empty() || *end || p < 0 || p > 65535) return fail("invalid port: " + *v);
      out = static_cast<int>(p);
      return {};
    };
    // name is the text before '='. --env is compared on the whole argument instead, so "--env=1"
    // counts as unknown.
    auto name = a.substr(0, a.find('='));
    Result<void> ok;
    if (a == "--env") o.env = true;
    else if (a == "-h" || a == "--help") return fail("");
    else if (name == "--port") ok = port(o.port);
    else if (name == "--aws-port") ok = port(o.awsPort);
    else if (name == "--data" || name == "--log") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      (name == "--data" ? o.data : o.log) = *v;
    } else return fail("unknown argument: " + a);
    // Only the port branches set ok. Every other branch leaves it at its successful default.
    if (!ok) return std::unexpected(ok.error());
  }
  return o;
}

Result<sandbox::Json> readData(const std::string& path) {
  std::ifstream in(path);
  if (!in) return fail("unable to read " + path);
  std::stringstream text;
  text << in.rdbuf();
  auto data = wire::parse(text.str());
  if (!data) return failWrap("unable to read " + path, data.error());
  return *data;
}

// Loads the data, serves, hands the environment to ready and then waits for
// SIGINT, SIGTERM or SIGHUP (blocked by the caller, so every thread leaves
// them to this wait).
Result<void> serve(const Options& o, const sigset_t& stopSignals, const std::function<void(const std::string&)>& ready) {
  auto data = readData(o.data);
  if (!data) return std::unexpected(data.error());
  auto world = sandbox::World::load(*data, Time::nowUTC());
  if (!world) return std::unexpected(world.error());
  sandbox::Servers servers(**world);
  if (auto ok = servers.start(o.port, o.awsPort); !ok) return ok;
  // ready runs only after start succeeded, so the environment is handed out once the listeners
  // exist.
  ready(servers.environment());
  int sig = 0;
  // sigwait returns non-zero on error, and the loop repeats until one of the blocked stop signals
  // is taken.
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  servers.stop();
  return {};
}

// Keeps writing until the whole string is out, retrying after EINTR and partial writes. It stops
// silently on any other error or a zero-byte write.
void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// --env: the sandbox goes on in a child process of its own session; this
// process prints the export lines once the child listens, and ends.
int background(const Options& o, const sigset_t& stopSignals) {
  // The pipe carries the child's single report: "ok\n" followed by the export lines, or "error\n"
  // followed by the message.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    std::perror("quorvex-sandbox: pipe");
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("quorvex-sandbox: fork");
    return 1;
  }
  if (pid == 0) {
    close(pipeFds[0]);
    // A new session detaches the child from the terminal. The signal mask blocked in main is
    // inherited, so the child's sigwait still receives the stop signals.
    setsid();
    int devnull = open("/dev/null", O_RDONLY);
    // The log is opened for appending and created with mode 0600 when missing. If either open
    // fails, that stream is left as inherited.
    int log = open(o.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    auto r = serve(o, stopSignals, [&](const std::string& env) {
      writeAll(pipeFds[1], "ok\n" + env + "export QUORVEX_SANDBOX_PID=" + std::to_string(getpid()) + "\n");
      // Closing the write end lets the parent's read reach end of file while the child goes on
      // serving.
      close(pipeFds[1]);
    });
    if (!r) {
      writeAll(pipeFds[1], "error\n" + r.error().message + "\n");
      // The child returns 1 to main and exits, which closes the pipe for the parent.
      return 1;
    }
    return 0;
  }
  close(pipeFds[1]);
  std::string answer;
  char buf[4096];
  // Reads until end of file, which comes once the child closes its write end after ready or exits.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  if (!answer.starts_with("ok\n")) {
    // Waits for the child, which has failed or ended, so it is not left as a zombie.
    waitpid(pid, nullptr, 0);
    std::string why = answer.starts_with("error\n") ? answer.substr(6) : "the sandbox ended before it listened\n";
    std::cerr << "quorvex-sandbox: " << why;
    return 1;
  }
  // Drops the "ok\n" marker and prints the export lines, including QUORVEX_SANDBOX_PID.
  std::cout << "# quorvex-sandbox on 127.0.0.1; stop it with: kill \"$QUORVEX_SANDBOX_PID\"\n" << answer.substr(3);
  return 0;
}

}  // namespace

// Exit codes: 0 for help or a clean stop, 2 for bad arguments, 1 when serving fails.
int main(int argc, char** argv) {
  auto opts = parseArgs(argc, argv);
  if (!opts) {
    if (!opts.error().message.empty()) std::cerr << "quorvex-sandbox: " << opts.error().message << "\n\n";
    std::cerr << kUsage;
    return opts.error().message.empty() ? 0 : 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Blocks the stop signals before any thread starts or fork runs, so threads and the child
  // inherit the mask and only serve's sigwait takes these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, a write to a closed pipe or socket fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  if (opts->env) return background(*opts, stopSignals);
  auto r = serve(*opts, stopSignals, [](const std::string& env) {
    std::cout << "# quorvex-sandbox serving on 127.0.0.1 until interrupted. Point quorvex at it with:\n"
              << env << std::flush;
  });
  if (!r) {
    std::cerr << "quorvex-sandbox: " << r.error().message << "\n";
    return 1;
  }
  return 0;
}
