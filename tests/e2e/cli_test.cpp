// The cli command run as operators run it, in a process group of its own as a
// shell runs a job, with a stand-in "sudo" first on PATH that plays the SQL
// client: it reads the env file or not, sends a signal to quorvex or to the
// whole group (a closed terminal, a typed Ctrl-C), and records the signals it
// gets. Whatever ends the session, the env file and its folder are gone
// afterwards; a termination signal ends quorvex with 128 plus its number.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"
#include "fakes/files.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;
using fakes::readFile;
using nlohmann::json;

constexpr const char* kFakeSudo = R"SH(#!/bin/sh
log="$QX_FAKE_SUDO_LOG"
prev=
for a in "$@"; do
  if [ "$prev" = "--env-file" ]; then env_file="$a"; fi
  prev=$a
done
stop=
# Each signal is noted, and whether quorvex still waited (the env folder is
# there while it does, unless the file was read).
for s in TERM HUP QUIT INT; do
  trap "echo $s >> '$log/got'; stop=1; if [ -d \"\$(dirname \"\$env_file\")\" ]; then touch '$log/insession'; fi" $s
done
if [ -n "$QX_FAKE_SUDO_READ" ]; then cat "$env_file" > "$log/envfile"; fi
if [ -p "$env_file" ]; then echo present > "$log/atsignal"; else echo gone > "$log/atsignal"; fi
case "$QX_FAKE_SUDO_ACT" in
  term) kill -TERM $PPID ;;
  quit) kill -QUIT $PPID ;;
  hup-group) kill -HUP 0 ;;
  int-group) kill -INT 0; exit 7 ;;
  killed) kill -KILL $$ ;;
  stubborn) trap '' TERM; kill -TERM $PPID ;;
  wait) ;;
esac
touch "$log/ready"
# A client that ends a moment after a signal (time for a second one to show).
while [ -z "$stop" ]; do sleep 0.05; done
sleep 0.5
exit 0
)SH";

// A folder with the fake's bin, log and temporary folders.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qx-cli-e2e-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    for (const char* d : {"bin", "log", "tmp"}) fs::create_directories(dir_ / d);
    std::ofstream(dir_ / "bin" / "sudo") << kFakeSudo;
    fs::permissions(dir_ / "bin" / "sudo", fs::perms::owner_all);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path path(const char* name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

struct Ended {
  int status = -1;  // the exit status; -1 when it ended by a signal or did not end
  std::string out;
};

// Whether this machine gives out pseudo-terminals (some build containers
// have no /dev/pts).
bool ptyAvailable() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// quorvex started with env as the leader of a new process group (and, with a
// terminal, of a new session whose controlling terminal is a fresh pty, its
// standard input), its output going to files.
class Launch {
 public:
  Launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const Scratch& scratch,
         bool terminal)
      : scratch_(scratch) {
    std::vector<std::string> argvStorage = {binaryPath()};
    argvStorage.insert(argvStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (const auto& [k, v] : env) envStorage.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = scratch.path("out").string();
    const std::string errPath = scratch.path("err").string();
    std::string input = "/dev/null";
    if (terminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pty";
        return;
      }
      input = ptsname(master_);
    }

    pid_ = fork();
    if (pid_ == 0) {
      // A session leader without a terminal gets the first one it opens.
      if (terminal) {
        close(master_);  // else the terminal never hangs up
        setsid();
      } else {
        setpgid(0, 0);
      }
      int in = open(input.c_str(), O_RDWR);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (!terminal) setpgid(pid_, pid_);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch() {
    if (master_ >= 0) close(master_);
  }

  // Types text at the terminal once the fake client has started.
  void typeWhenReady(const std::string& text) {
    ASSERT_TRUE(clientReady());
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Closes the terminal's other end once the fake client has started.
  void hangUpWhenReady() {
    ASSERT_TRUE(clientReady());
    close(master_);
    master_ = -1;
  }

  // Waits at most a minute for quorvex to end, then kills whatever the fake
  // left running in the group.
  Ended finish() {
    Ended e;
    if (pid_ <= 0) {
      ADD_FAILURE() << "quorvex did not start";
      return e;
    }
    int status = 0;
    bool done = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !done && std::chrono::steady_clock::now() < until;) {
      done = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    if (!done) {
      waitpid(pid_, &status, 0);
      ADD_FAILURE() << "quorvex did not end";
    }
    if (done && WIFEXITED(status)) e.status = WEXITSTATUS(status);
    e.out = readFile(scratch_.path("out"));
    return e;
  }

 private:
  bool clientReady() const {
    for (int i = 0; i < 1500 && !fs::exists(scratch_.path("log") / "ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(scratch_.path("log") / "ready");
  }

  const Scratch& scratch_;
  pid_t pid_ = -1;
  int master_ = -1;
};

// The fake database with one Postgres warehouse "w1" whose password is
// "hunter2", and the environment that runs quorvex against it and the fake.
struct FakeWarehouse {
  fakes::JsonRpcServer db;
  std::map<std::string, std::string> env;

  FakeWarehouse(const Scratch& scratch, const std::string& act, bool read) {
    json w = fakes::plainWarehouse("w1", "db-postgres", "", true);
    w["settings"] = {{"username", "u"}, {"password", "hunter2"}, {"hostname", "h"}, {"database", "d"}};
    fakes::serveDatabase(db, {w});
    std::map<std::string, std::string> extra = {
        {"DB_SERVICE_ADDR", db.url()},
        {"PATH", scratch.path("bin").string() + ":/usr/bin:/bin"},
        {"TMPDIR", scratch.path("tmp").string()},
        {"QX_FAKE_SUDO_LOG", scratch.path("log").string()},
        {"QX_FAKE_SUDO_ACT", act},
    };
    if (read) extra["QX_FAKE_SUDO_READ"] = "1";
    env = testEnvironment(extra);
  }
};

TEST(CliE2ETest, EverySessionEndRemovesTheEnvFile) {
  struct Case {
    const char* name;
    const char* act;
    bool read;            // the client reads the env file first
    int wantStatus;
    std::string wantGot;  // the signals the client got, one per line
  };
  const std::vector<Case> cases = {
      {"SIGTERM to quorvex before the client read the file", "term", false, 128 + SIGTERM, "TERM\n"},
      {"SIGTERM to quorvex after the client read the file", "term", true, 128 + SIGTERM, "TERM\n"},
      // A closed terminal or a dropped ssh connection: the whole group gets it.
      // quorvex cannot tell it from a SIGHUP sent to it alone, so it passes it
      // on: the client may get it twice, and ends at the first.
      {"SIGHUP to the process group", "hup-group", false, 128 + SIGHUP, "HUP\n"},
      {"SIGQUIT to quorvex", "quit", false, 128 + SIGQUIT, "QUIT\n"},
      // Ctrl-C reaches the client, which goes on; the session ends as the client does.
      {"SIGINT to the process group", "int-group", false, 0, "INT\n"},
      {"the client killed", "killed", false, 0, ""},
      // A client that ignores the signal gets a bounded wait.
      {"a client that ignores SIGTERM", "stubborn", false, 128 + SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    FakeWarehouse fake(scratch, c.act, c.read);
    Ended e = Launch({"cli", "-w", "w1"}, fake.env, scratch, false).finish();
    EXPECT_EQ(e.status, c.wantStatus);
    EXPECT_TRUE(e.out.starts_with("pgcli - REMEMBER")) << e.out;
    const std::string got = readFile(scratch.path("log") / "got");
    if (std::string(c.act) == "hup-group") {
      EXPECT_TRUE(got == "HUP\n" || got == "HUP\nHUP\n") << got;
    } else {
      EXPECT_EQ(got, c.wantGot);
    }
    if (c.read) {
      EXPECT_EQ(readFile(scratch.path("log") / "envfile"), "PGPASSWORD=hunter2\n");
    } else {
      // The file was there when the session was cut short.
      EXPECT_EQ(readFile(scratch.path("log") / "atsignal"), "present\n");
    }
    EXPECT_TRUE(fs::is_empty(scratch.path("tmp"))) << "env file or its folder left behind";
  }
}

// Ctrl-C and Ctrl-\ typed at the terminal reach the whole foreground group,
// the client included: quorvex does not send them again.
TEST(CliE2ETest, SignalsFromTheTerminalReachTheClientOnce) {
  if (!ptyAvailable()) GTEST_SKIP() << "no pseudo-terminal";
  struct Case {
    std::string typed;
    int wantStatus;
    std::string wantGot;
  };
  const Case cases[] = {{"\x1c", 128 + SIGQUIT, "QUIT\n"}, {"\x03", 0, "INT\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantGot);
    Scratch scratch;
    FakeWarehouse fake(scratch, "wait", false);
    Launch run({"cli", "-w", "w1"}, fake.env, scratch, true);
    run.typeWhenReady(c.typed);
    Ended e = run.finish();
    EXPECT_EQ(e.status, c.wantStatus);
    EXPECT_EQ(readFile(scratch.path("log") / "got"), c.wantGot);
    EXPECT_TRUE(fs::is_empty(scratch.path("tmp"))) << "env file or its folder left behind";
  }
}

// Run straight by an ssh server, quorvex leads the terminal's session, and a
// dropped connection hangs up on it alone: it passes the SIGHUP on.
TEST(CliE2ETest, AHangUpOnTheSessionLeaderReachesTheClient) {
  if (!ptyAvailable()) GTEST_SKIP() << "no pseudo-terminal";
  Scratch scratch;
  FakeWarehouse fake(scratch, "wait", false);
  Launch run({"cli", "-w", "w1"}, fake.env, scratch, true);
  run.hangUpWhenReady();
  Ended e = run.finish();
  EXPECT_EQ(e.status, 128 + SIGHUP);
  EXPECT_TRUE(readFile(scratch.path("log") / "got").starts_with("HUP\n"));
  EXPECT_TRUE(fs::exists(scratch.path("log") / "insession")) << "the client got SIGHUP only after quorvex ended";
  EXPECT_TRUE(fs::is_empty(scratch.path("tmp"))) << "env file or its folder left behind";
}

}  // namespace
}  // namespace qx::e2e
