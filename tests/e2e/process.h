// Runs the built quorvex binary as a child process with a given environment
// and standard input, capturing its output streams and exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qx::e2e {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The binary the build produced (QX_TEST_BINARY, set by the test setup).
std::string binaryPath();

// The built binary's argv and envp for execve: the texts and the
// null-ended pointer arrays into them, built before fork.
struct ExecLine {
  ExecLine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  std::vector<std::string> storage, envStorage;
  std::vector<char*> argv, envp;
};

// The loopback-only environment every run starts from, plus `extra`.
std::map<std::string, std::string> testEnvironment(const std::map<std::string, std::string>& extra = {});

// started, when given, is told the child's process ID once it runs (from the
// calling thread, before the output is read).
ProcessResult runProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& input = "", const std::function<void(pid_t)>& started = {});

}  // namespace qx::e2e
