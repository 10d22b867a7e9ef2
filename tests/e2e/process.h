// Runs the built quorvex binary as a child process with a given environment
// and standard input, capturing its output streams and exit status.
#pragma once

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

// The loopback-only environment every run starts from, plus `extra`.
std::map<std::string, std::string> testEnvironment(const std::map<std::string, std::string>& extra = {});

ProcessResult runProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& input = "");

}  // namespace qx::e2e
