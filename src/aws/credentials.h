// AWS credentials and the default credential chain.
//
// The chain tries, in order: the environment (AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN); the shared credentials file
// (AWS_SHARED_CREDENTIALS_FILE or ~/.aws/credentials, profile AWS_PROFILE or
// "default"); static keys of that profile in the config file (AWS_CONFIG_FILE
// or ~/.aws/config); then one remote source: the container endpoint when
// AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or _FULL_URI is set, else the EC2
// instance metadata service (IMDSv2), unless AWS_EC2_METADATA_DISABLED is
// "true". The first source that yields a key pair wins.
//
// Secret access keys, session tokens and the container authorization token
// never appear in an error text: the chain reports only which step failed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aws/env.h"
#include "core/result.h"

namespace qx::http {
class Client;
}

namespace qx::aws {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Credentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string sessionToken;  // empty for long-term keys
  // When temporary credentials stop working; none for static keys.
  std::optional<std::chrono::system_clock::time_point> expires;
};

// The text of a failed chain, as the AWS SDKs word it.
inline constexpr std::string_view kNoCredentialProviders =
    "NoCredentialProviders: no valid providers in chain";

struct CredentialChainOptions {
  Env env;
  // Transport for the container and instance metadata endpoints.
  const http::Client* http = nullptr;
  Clock clock;
  // Base of AWS_CONTAINER_CREDENTIALS_RELATIVE_URI.
  std::string containerHost = "http://169.254.170.2";
  // Time-out of each request to the container and metadata endpoints.
  std::chrono::milliseconds remoteTimeout{1000};
};

// True when the default chain can only come back empty, and knows it without
// the network: no keys in the environment or the shared files, no container
// endpoint configured, and instance metadata disabled.
bool noCredentialSource(const Env& env);

// The default chain with a cache: credentials are looked up once and reused
// until shortly before they expire. Safe for concurrent use.
class CredentialChain {
 public:
  explicit CredentialChain(CredentialChainOptions options);
  ~CredentialChain();
  CredentialChain(const CredentialChain&) = delete;
  CredentialChain& operator=(const CredentialChain&) = delete;

  Result<Credentials> get();
  // Drops the cached credentials, so the next get() asks the chain again
  // (after the service said the token had expired).
  void invalidate();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::aws
