// The SQL client's container: its command line, the private env file that
// carries its secrets, and the "sudo" child attached to the terminal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "cmd/cli.h"

extern char** environ;

namespace qx::cmd {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

// A folder only the current user can enter, holding the env file; both are
// removed when it goes out of scope, however the session ended.
class PrivateEnvFile {
 public:
  PrivateEnvFile() = default;
  PrivateEnvFile(const PrivateEnvFile&) = delete;
  PrivateEnvFile& operator=(const PrivateEnvFile&) = delete;
  ~PrivateEnvFile() {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  Result<void> write(const std::vector<EnvSetting>& secrets) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "quorvex-cli-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) return fail("unable to create a private folder: " + errnoText(errno));
    dir_ = pattern;
    std::string path = dir_ + "/env";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("unable to create the env file: " + errnoText(errno));
    file_ = path;
    std::string content;
    for (const auto& s : secrets) content += s.name + "=" + s.value + "\n";
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        return fail("unable to write the env file: " + errnoText(err));
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail("unable to write the env file: " + errnoText(errno));
    return {};
  }

  const std::string& path() const { return file_; }

 private:
  std::string dir_;
  std::string file_;
};

// Ignores SIGINT while alive, so an interrupt typed at the terminal reaches
// only the child (the foreground process group gets it) and the program
// lives on to clean up.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = ::sigaction(SIGINT, &ignore, &previous_) == 0;
  }
  ~IgnoreInterrupts() {
    if (saved_) ::sigaction(SIGINT, &previous_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction previous_ {};
  bool saved_ = false;
};

// Starts the program found on PATH with the process's own standard streams
// and environment, SIGINT back at its default, and waits for it to end.
Result<void> spawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, raw[0], nullptr, &attr, raw.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return fail(fmt::format("unable to start {}: {}", argv[0], errnoText(err)));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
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

  // From here on an interrupt must not end the program before the env file
  // is gone.
  IgnoreInterrupts ignore;
  PrivateEnvFile envFile;
  if (!container.secrets.empty()) {
    if (auto ok = envFile.write(container.secrets); !ok) return ok;
    argv.insert(argv.end(), {"--env-file", envFile.path()});
  }
  argv.push_back(image);
  argv.insert(argv.end(), container.args.begin(), container.args.end());
  return spawnAndWait(argv);
}

}  // namespace qx::cmd
