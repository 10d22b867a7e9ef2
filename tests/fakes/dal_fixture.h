// A service access object wired to the in-process fakes: every JSON-RPC
// client at one fake service, AWS at the fake endpoint with test credentials,
// and captured standard streams with scripted input.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "core/io.h"
#include "dal/dal.h"

namespace qx::fakes {

// The environment the fake AWS session sees: test keys, region us-east-1,
// every endpoint at awsUrl (or a closed loopback port), metadata disabled.
aws::Env fakeAwsEnv(const std::string& awsUrl, bool withCredentials = true);

// Every service address at rpcUrl.
config::Config fakeConfig(const std::string& rpcUrl);

// A DAL for tests: JSON-RPC at rpcUrl, AWS at awsUrl. No STS call is made.
std::shared_ptr<dal::DAL> makeDal(const std::string& rpcUrl, const std::string& awsUrl = "http://127.0.0.1:9",
                                  bool withCredentials = true);

// Captured output and scripted input for a command under test.
struct Streams {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  IO io;
  explicit Streams(std::string input = "", bool color = false) : in(std::move(input)), io(out, err, in, color) {}
};

}  // namespace qx::fakes
