// The program's configuration: fourteen texts read from the environment only.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qx::config {

struct Config {
  std::string DBServiceAddr;
  std::string DynamoServiceAddr;
  std::string TaskRunnerAddr;
  std::string ArchivesServiceAddr;
  std::string ECSStateServiceAddr;
  std::string SchemaServiceAddr;
  std::string SecretServiceAddr;
  std::string PingServiceAddr;
  std::string NSQLookupAddr;
  std::string WarehouseQAServiceAddr;
  std::string FeatureFlagServiceAddr;
  std::string UserAgent;
  std::string AWSRegion;
  std::string AWSAccountID;
};

// A configuration key, the field it fills, and its default.
struct Key {
  std::string_view key;
  std::string Config::*field;
  std::string_view defaultValue;
};

// The fourteen keys in field order.
const std::array<Key, 14>& keys();

// The environment variable a key is read from: words split at case changes,
// "_" and "-", joined with "_", upper-cased (warehouseQAServiceAddr gives
// WAREHOUSE_QA_SERVICE_ADDR).
std::string envName(std::string_view key);

Config defaults();

// Fills the defaults, then every field whose variable is present in the
// environment entries ("NAME=value"; an entry without "=" has an empty value).
// Values are used unchanged: no trimming, no parsing.
Config load(const std::vector<std::string_view>& environment);

// The process environment as entries.
std::vector<std::string_view> processEnvironment();

}  // namespace qx::config
