// The SQL client's container: its command line, the private env file that
// carries its secrets, and the "sudo" child attached to the terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "cmd/cli.h"

extern char** environ;

namespace qx::cmd {
namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int err) { return std::strerror(err); }

// The env file is a named pipe (mode 0600) in a folder only the current user
// can enter. The secrets are written into the pipe once the child has opened
// it for reading, and the pipe and its folder are removed at once: the
// secrets never rest on disk, and the path is gone long before the session
// ends. The destructor removes whatever is still there, however the session
// ended.
class EnvPipe {
 public:
  EnvPipe() = default;
  EnvPipe(const EnvPipe&) = delete;
  EnvPipe& operator=(const EnvPipe&) = delete;
  ~EnvPipe() { remove(); }

  Result<void> create(const std::vector<EnvSetting>& secrets) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "quorvex-cli-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) return fail("unable to create a private folder: " + errnoText(errno));
    dir_ = pattern;
    std::string path = dir_ + "/env";
    if (::mkfifo(path.c_str(), 0600) != 0) return fail("unable to create the env file: " + errnoText(errno));
    file_ = path;
    for (const auto& s : secrets) content_ += s.name + "=" + s.value + "\n";
    return {};
  }

  const std::string& path() const { return file_; }

  // Whether the content still waits for a reader to open the pipe.
  bool waitingForReader() const { return !file_.empty() && fd_ < 0; }
  // The pipe's write end while part of the content is still to be written.
  int writeFd() const { return fd_; }

  // Moves the hand-over on: opens the write end once a reader has the pipe
  // open (until then the open fails with ENXIO), writes what the pipe takes,
  // and when all is written (or the reader went away) closes and removes it.
  void step() {
    if (file_.empty()) return;
    if (fd_ < 0) {
      fd_ = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) {
        if (errno != ENXIO && errno != EINTR) remove();
        return;
      }
    }
    while (written_ < content_.size()) {
      ssize_t n = ::write(fd_, content_.data() + written_, content_.size() - written_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) break;  // the reader is gone: what it got is all it gets
      written_ += static_cast<size_t>(n);
    }
    remove();
  }

  // Closes the write end (the reader then sees the end of the content) and
  // removes the pipe and its folder.
  void remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
    file_.clear();
    dir_.clear();
    content_.clear();
  }

 private:
  std::string dir_;
  std::string file_;
  std::string content_;
  size_t written_ = 0;
  int fd_ = -1;
};

// The write end of the running session's signal pipe; the handlers write
// each signal there, and the waiting loop reads it.
std::atomic<int> gSignalPipe{-1};

// One byte per signal: its number, with the top bit set when the kernel sent
// it (the terminal's keys and hang-ups) rather than a process.
constexpr unsigned char kFromTerminal = 0x80;

void onSignal(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  if (info != nullptr && info->si_code == SI_KERNEL) b |= kFromTerminal;
  if (int fd = gSignalPipe.load(); fd >= 0) (void)!::write(fd, &b, 1);
  errno = saved;
}

// While alive, the signals that would end or interrupt the program (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), SIGPIPE and SIGCHLD only write to a pipe that
// the session's loop waits on, so the program lives on to remove the env
// file. A signal that was ignored when the session began (nohup, a
// background job) stays ignored, for the program and the child alike; every
// other one is back at its default in the child, which execs. The previous
// handling comes back when the guard goes.
class SessionSignals {
 public:
  SessionSignals() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
      error_ = errno;
      fds_[0] = fds_[1] = -1;
      return;
    }
    gSignalPipe.store(fds_[1]);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) take(sig);
  }
  ~SessionSignals() {
    for (int i = count_ - 1; i >= 0; --i) ::sigaction(saved_[i].sig, &saved_[i].action, nullptr);
    gSignalPipe.store(-1);
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  SessionSignals(const SessionSignals&) = delete;
  SessionSignals& operator=(const SessionSignals&) = delete;

  // Without its pipe the guard takes no signal over; the error says why.
  Result<void> ready() const {
    if (fds_[0] < 0) return fail("unable to watch for signals: " + errnoText(error_));
    return {};
  }
  int readFd() const { return fds_[0]; }

  // The signals received since the last call, as written by onSignal.
  std::string drain() {
    std::string got;
    if (fds_[0] < 0) return got;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }

 private:
  void take(int sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) return;
    if (sig != SIGCHLD && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
    struct sigaction handler {};
    handler.sa_sigaction = onSignal;
    handler.sa_flags = SA_SIGINFO | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
    sigemptyset(&handler.sa_mask);
    if (::sigaction(sig, &handler, &saved_[count_].action) == 0) saved_[count_++].sig = sig;
  }

  struct Saved {
    int sig = 0;
    struct sigaction action {};
  };
  int fds_[2] = {-1, -1};
  int error_ = 0;
  Saved saved_[6];
  int count_ = 0;
};

// How long the child may take to end after a signal that ends the session.
constexpr auto kEndGrace = std::chrono::seconds(5);

// The first of SIGTERM, SIGHUP and SIGQUIT among the signals received, with
// whether the terminal sent it.
struct Ending {
  int signo = 0;
  bool fromTerminal = false;

  // Whether the child got the same signal already. The terminal sends keys'
  // signals to the whole foreground process group, the child's too, and so
  // the hang-up it sends to the group when its session's leader ends; a
  // hang-up it sends to the session's leader (this program, run straight by
  // an ssh server) reaches no one else.
  bool childHasIt() const {
    if (!fromTerminal) return false;
    return signo != SIGHUP || ::getsid(0) != ::getpid();
  }
};

std::optional<Ending> endingSignal(const std::string& received) {
  for (unsigned char b : received) {
    const int signo = b & ~kFromTerminal;
    if (signo == SIGTERM || signo == SIGHUP || signo == SIGQUIT) return Ending{signo, (b & kFromTerminal) != 0};
  }
  return std::nullopt;
}

// Starts the program found on PATH with the process's own standard streams
// and environment.
Result<pid_t> spawn(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ);
  if (err != 0) return fail(fmt::format("unable to start {}: {}", argv[0], errnoText(err)));
  return pid;
}

// Waits for the child while handing the env pipe's content over. A SIGINT
// changes nothing: the SQL client, in the terminal's foreground group, gets
// it too and decides. The first SIGTERM, SIGHUP or SIGQUIT is passed on to
// the child, unless it has it already, and the child gets kEndGrace to end;
// later ones are not passed on. Gives that signal's number, or 0 when the
// child ended by itself.
int superviseChild(pid_t pid, SessionSignals& signals, EnvPipe& env) {
  std::optional<Ending> ending;
  std::optional<Clock::time_point> deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;

    int timeout = -1;
    // A reader's open of the pipe is seen only by trying to open its write end.
    if (env.waitingForReader()) timeout = 20;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    pollfd fds[2] = {{signals.readFd(), POLLIN, 0}, {env.writeFd(), POLLOUT, 0}};
    ::poll(fds, 2, timeout);

    if (!ending) {
      ending = endingSignal(signals.drain());
      if (ending) {
        if (!ending->childHasIt()) ::kill(pid, ending->signo);
        deadline = Clock::now() + kEndGrace;
      }
    } else {
      signals.drain();  // the child has been told once; later ones change nothing
    }
    env.step();
  }
  return ending ? ending->signo : 0;
}

}  // namespace

Result<void> runContainer(IO& io, const CliParams& p, const std::string& image, const ContainerArgs& container) {
  for (const auto& s : container.secrets)
    if (s.value.find_first_of("\r\n") != std::string::npos)
      return fail(fmt::format("{} holds a line break, which cannot be passed to the SQL client", s.name));

  std::vector<std::string> argv = {"sudo", "docker", "run", "-i", "-t", "--rm"};
  if (!p.IgnoreTimeout) {
    io.out(fmt::format("CAUTION: The session will be automatically killed after {} hours\n", kContainerTimeoutHours));
    argv.insert(argv.end(), {"--stop-timeout", std::to_string(kContainerTimeoutHours * 3600)});
  }
  argv.insert(argv.end(), container.dockerArgs.begin(), container.dockerArgs.end());

  int endedBy = 0;
  {
    // From here on a signal must not end the program before the env file is
    // gone; both guards undo themselves on every way out of this block.
    SessionSignals signals;
    if (auto ok = signals.ready(); !ok) return ok;
    EnvPipe envFile;
    if (!container.secrets.empty()) {
      if (auto ok = envFile.create(container.secrets); !ok) return ok;
      argv.insert(argv.end(), {"--env-file", envFile.path()});
    }
    argv.push_back(image);
    argv.insert(argv.end(), container.args.begin(), container.args.end());

    // A signal that came before the start ends the session before it begins.
    auto ending = endingSignal(signals.drain());
    if (ending) {
      endedBy = ending->signo;
    } else {
      auto pid = spawn(argv);
      if (!pid) return std::unexpected(pid.error());
      endedBy = superviseChild(*pid, signals, envFile);
    }
  }
  if (endedBy != 0) {
    // The env file is gone; end as the signal asked, with the status a shell
    // gives a command it ended.
    io.outStream().flush();
    io.errStream().flush();
    std::_Exit(128 + endedBy);
  }
  return {};
}

}  // namespace qx::cmd
