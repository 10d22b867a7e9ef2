/*
 * Runs the built binary as a child with pipes on all three standard streams and a loopback-only
 * environment. ExecLine turns arguments and an environment map into execve's arrays,
 * testEnvironment supplies defaults that extra entries override, and runProcess forks, wires the
 * pipes, and execs. It writes the given input and closes it so the child sees end of file, then
 * polls both output pipes until each reaches end of file before reaping the child.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qx::e2e {

// The char* arrays are filled only once every string is in its vector, so no later growth moves
// them. They stay valid only while this object lives.
ExecLine::ExecLine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  storage = {binaryPath()};
  storage.insert(storage.end(), args.begin(), args.end());
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (const auto& [k, v] : env) envStorage.push_back(k + "=" + v);
  for (auto& s : envStorage) envp.push_back(s.data());
  envp.push_back(nullptr);
}

std::string binaryPath() {
  const char* p = std::getenv("QX_TEST_BINARY");
  // A relative fallback, resolved against the working directory when QX_TEST_BINARY is unset.
  return p ? p : "build/quorvex";
}

std::map<std::string, std::string> testEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/nonexistent"},
      {"TERM", "dumb"},
      {"AWS_EC2_METADATA_DISABLED", "true"},
      {"AWS_ENDPOINT_URL", "http://127.0.0.1:9"},
      {"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"},
      {"AWS_CONFIG_FILE", "/nonexistent/config"},
  };
  // Every service address points at port 9 on loopback, so a service a test does not replace with
  // a fake never points at an outside host.
  for (const char* name : {"DB_SERVICE_ADDR", "DYNAMO_SERVICE_ADDR", "TASK_RUNNER_ADDR", "ARCHIVES_SERVICE_ADDR",
                           "ECS_STATE_SERVICE_ADDR", "SCHEMA_SERVICE_ADDR", "SECRET_SERVICE_ADDR", "PING_SERVICE_ADDR",
                           "WAREHOUSE_QA_SERVICE_ADDR", "FEATURE_FLAG_SERVICE_ADDR"})
    env[name] = "http://127.0.0.1:9/rpc";
  env["NSQ_LOOKUP_ADDR"] = "127.0.0.1:9";
  // Later keys win. For example, a PATH in extra replaces /usr/bin:/bin.
  for (const auto& [k, v] : extra) env[k] = v;
  return env;
}

ProcessResult runProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& input, const std::function<void(pid_t)>& started) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // All six pipe ends are closed after dup2. A write end left open in the child would keep the
    // parent's reads from ever reaching end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    ExecLine line(args, env);
    execve(line.argv[0], line.argv.data(), line.envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Called after the parent has dropped the child's pipe ends and before any input is written.
  if (started) started(pid);
  if (!input.empty()) (void)!write(inPipe[1], input.data(), input.size());
  // Closing the write end gives the child end of file on standard input, even when no input was
  // given.
  close(inPipe[1]);

  ProcessResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    // A poll failure ends reading with whatever has arrived so far.
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data still leads to a read that returns 0 and retires that pipe. A
      // retired slot holds fd -1, which poll skips.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace qx::e2e
