// Helpers shared by the AWS layer's tests: an environment from a table, a
// private temporary directory, and a session pointed at a fake endpoint.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aws/env.h"
#include "aws/session.h"

namespace qx::aws::test {

using Vars = std::map<std::string, std::string, std::less<>>;

inline Env envOf(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A directory of its own under the system's temporary directory, removed
// with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-aws-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  std::string write(const std::string& relative, const std::string& content) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Keys whose parts are easy to find in any text they might leak into.
inline constexpr const char* kKeyId = "AKIDTESTKEY";
inline constexpr const char* kSecret = "SeCrEt/AcCeSs+KeY0123456789abcdefABCDEF";
inline constexpr const char* kToken = "SeSsIoN-ToKeN-0123456789";

// The environment of a session that reaches everything at the fake endpoint
// with static keys from the environment and no instance metadata.
inline Vars fakeAwsVars(const std::string& endpoint) {
  return Vars{{"AWS_REGION", "us-east-1"},
              {"AWS_ENDPOINT_URL", endpoint},
              {"AWS_ACCESS_KEY_ID", kKeyId},
              {"AWS_SECRET_ACCESS_KEY", kSecret},
              {"AWS_SESSION_TOKEN", kToken},
              {"AWS_EC2_METADATA_DISABLED", "true"}};
}

// Records every back-off instead of sleeping.
struct SleepLog {
  std::shared_ptr<std::vector<std::chrono::milliseconds>> delays = std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::function<void(std::chrono::milliseconds)> fn() const {
    return [d = delays](std::chrono::milliseconds ms) { d->push_back(ms); };
  }
};

}  // namespace qx::aws::test

namespace qx::aws::test {

// 2030-01-01T11:00:00Z: requests signed at a fixed time read the same in
// every run.
inline std::chrono::system_clock::time_point fixedTime() { return std::chrono::system_clock::from_time_t(1893495600); }

// A session against the fake endpoint, signing at fixedTime(), whose waits
// go to the sleep log.
inline Session fakeSession(const std::string& endpoint, const SleepLog& sleeps, Vars extra = {}) {
  Vars vars = fakeAwsVars(endpoint);
  for (auto& [k, v] : extra) vars[k] = v;
  SessionOptions options;
  options.sleep = sleeps.fn();
  options.clock = [] { return fixedTime(); };
  return Session(envOf(std::move(vars)), options);
}

}  // namespace qx::aws::test
