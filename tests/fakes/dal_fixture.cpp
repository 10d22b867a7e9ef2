/*
 * Builds the environment, configuration and DAL that point code under test at the fakes: makeDal
 * joins fakeConfig's service addresses with an AWS session that reads its variables from
 * fakeAwsEnv.
 */
#include "fakes/dal_fixture.h"

#include <map>

namespace qx::fakes {

aws::Env fakeAwsEnv(const std::string& awsUrl, bool withCredentials) {
  // std::less<> allows lookup by string_view without first building a std::string.
  std::map<std::string, std::string, std::less<>> vars = {
      {"AWS_REGION", "us-east-1"},
      {"AWS_ENDPOINT_URL", awsUrl},
      {"AWS_EC2_METADATA_DISABLED", "true"},
      {"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"},
      {"AWS_CONFIG_FILE", "/nonexistent/config"},
  };
  if (withCredentials) {
    vars["AWS_ACCESS_KEY_ID"] = "AKIDTEST";
    vars["AWS_SECRET_ACCESS_KEY"] = "test-secret-key";
    vars["AWS_SESSION_TOKEN"] = "test-session-token";
  }
  // The lambda keeps its own copy of the map, so the returned environment stays usable after this
  // function returns; unknown names give nullopt.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

config::Config fakeConfig(const std::string& rpcUrl) {
  config::Config c = config::defaults();
  for (const auto& k : config::keys()) {
    // Sets every config field whose key ends in "Addr" through its member pointer, so an address
    // key added later is covered without change here.
    if (std::string_view(k.key).ends_with("Addr")) c.*k.field = rpcUrl;
  }
  // Set after the loop, so this one address overrides the rpcUrl the loop gave it.
  c.NSQLookupAddr = "127.0.0.1:9";
  c.AWSRegion = "us-east-1";
  return c;
}

std::shared_ptr<dal::DAL> makeDal(const std::string& rpcUrl, const std::string& awsUrl, bool withCredentials) {
  aws::SessionOptions options;
  // The session's sleep returns at once, so any wait the session asks for costs no time in tests.
  options.sleep = [](std::chrono::milliseconds) {};
  return dal::build(fakeConfig(rpcUrl), aws::Session(fakeAwsEnv(awsUrl, withCredentials), options));
}

}  // namespace qx::fakes
