/*
 * Runs a binary as a child process with exactly the given environment and its standard streams
 * redirected, then reports wall time, user plus system CPU time, peak resident memory and exit
 * status. timeProcess is runProcess with both streams on /dev/null, keeping only the wall time.
 * median summarises repeated runs, and loopbackEnv builds the environment that points every
 * service address at loopback.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

namespace qx::bench {

ProcessRun runProcess(const std::string& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& inPath,
                      const std::string& outPath) {
  // argStore is filled completely before pointers into it are taken, because growing it afterwards
  // could move the strings and leave argv dangling.
  std::vector<std::string> argStore = {binary};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  // Only these variables reach the child; nothing is inherited from this process.
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // posix_spawn does not search PATH, so binary must be a path. If the spawn fails, run keeps its
  // defaults: status -1 and zero times.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.maxRSSKiB = usage.ru_maxrss;
    // For example, 1 s 200000 µs of user time and 0 s 300000 µs of system time give 1000 + 500 =
    // 1500 ms.
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::chrono::duration<double, std::milli> timeProcess(const std::string& binary, const std::vector<std::string>& args,
                                                      const std::map<std::string, std::string>& env) {
  return std::chrono::duration<double, std::milli>(runProcess(binary, args, env).ms);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // For example, {3,1,2,4} sorts to 1,2,3,4, giving (2+3)/2 = 2.5. An empty input gives 0.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::map<std::string, std::string> loopbackEnv() {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/nonexistent"},
      {"AWS_EC2_METADATA_DISABLED", "true"},
      {"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"},
      {"AWS_CONFIG_FILE", "/nonexistent/config"},
      {"AWS_ENDPOINT_URL", "http://127.0.0.1:9"},
  };
  // Each listed service address is set to the same loopback URL.
  for (const char* name : {"DB_SERVICE_ADDR", "DYNAMO_SERVICE_ADDR", "TASK_RUNNER_ADDR", "ARCHIVES_SERVICE_ADDR",
                           "ECS_STATE_SERVICE_ADDR", "SCHEMA_SERVICE_ADDR", "SECRET_SERVICE_ADDR", "PING_SERVICE_ADDR",
                           "WAREHOUSE_QA_SERVICE_ADDR", "FEATURE_FLAG_SERVICE_ADDR"})
    env[name] = "http://127.0.0.1:9/rpc";
  return env;
}

}  // namespace qx::bench
