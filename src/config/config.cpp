/*
 * Builds a Config from a fixed table of fourteen keys, each pairing a key name, a member pointer
 * to its field and a default. defaults() writes every default through the member pointers, and
 * load() then overwrites each field whose variable, named by envName(), appears in the entries.
 */
#include "config/config.h"

#include <cctype>

extern char** environ;

namespace qx::config {

// Default endpoints are the in-house service network's names; every one can be
// replaced through its environment variable.
const std::array<Key, 14>& keys() {
  // A function-local static, so the table is built once, on first use.
  static const std::array<Key, 14> k{{
      {"dbServiceAddr", &Config::DBServiceAddr, "http://database-service.doraredevi.internal/rpc"},
      {"dynamoServiceAddr", &Config::DynamoServiceAddr, "http://sync-report-service.doraredevi.internal/rpc"},
      {"taskRunnerAddr", &Config::TaskRunnerAddr, "http://task-runner.doraredevi.internal/rpc"},
      {"archivesServiceAddr", &Config::ArchivesServiceAddr, "http://archives-service.doraredevi.internal/rpc"},
      {"ecsStateServiceAddr", &Config::ECSStateServiceAddr, "http://ecs-state-service.doraredevi.internal/rpc"},
      {"schemaServiceAddr", &Config::SchemaServiceAddr, "http://schema-service.doraredevi.internal/rpc"},
      {"secretServiceAddr", &Config::SecretServiceAddr, "http://secret-service.doraredevi.internal/rpc"},
      {"pingServiceAddr", &Config::PingServiceAddr, "http://warehouse-ping-service.doraredevi.internal/rpc"},
      {"nsqLookupAddr", &Config::NSQLookupAddr, "nsqlookupd.doraredevi.internal:4161"},
      {"warehouseQAServiceAddr", &Config::WarehouseQAServiceAddr, "http://warehouse-qa-service.doraredevi.internal/rpc"},
      {"featureFlagServiceAddr", &Config::FeatureFlagServiceAddr, "http://feature-flag-service.doraredevi.internal/rpc"},
      {"userAgent", &Config::UserAgent, "quorvex"},
      {"awsRegion", &Config::AWSRegion, ""},
      {"awsAccountID", &Config::AWSAccountID, ""},
  }};
  return k;
}

std::string envName(std::string_view key) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    // Separators collapse into a single "_", and a leading separator writes nothing.
    if (c == '_' || c == '-') {
      if (!out.empty() && out.back() != '_') out += '_';
      continue;
    }
    if (upper(c) && i > 0 && !out.empty() && out.back() != '_') {
      char prev = key[i - 1];
      bool afterLowerOrDigit = lower(prev) || digit(prev);
      // The last capital of a run starts a new word when a lower-case letter follows.
      bool endsCapitalRun = upper(prev) && i + 1 < key.size() && lower(key[i + 1]);
      // Example: awsAccountID gives AWS_ACCOUNT_ID; the final D follows a capital but ends the
      // key, so it does not split.
      if (afterLowerOrDigit || endsCapitalRun) out += '_';
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

Config defaults() {
  Config c;
  for (const auto& k : keys()) c.*k.field = std::string(k.defaultValue);
  return c;
}

Config load(const std::vector<std::string_view>& environment) {
  Config c = defaults();
  for (const auto& k : keys()) {
    const std::string name = envName(k.key);
    // Every entry is checked, so when a name appears twice, the later entry wins.
    for (std::string_view entry : environment) {
      auto eq = entry.find('=');
      std::string_view n = entry.substr(0, eq);
      if (n != name) continue;
      c.*k.field = eq == std::string_view::npos ? std::string() : std::string(entry.substr(eq + 1));
    }
  }
  return c;
}

std::vector<std::string_view> processEnvironment() {
  std::vector<std::string_view> out;
  // The views point into the process's environment strings, valid only while those stay unchanged.
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace qx::config
