// An AWS session: region, credential chain, endpoint resolution and one HTTP
// client, shared by the service clients built on it (STS, ECS, ...).
//
//   aws::Session session(aws::processEnv());
//   auto account = aws::STS(session).callerAccount();
//
// Building a session makes no network traffic: credentials are looked up on
// first use and cached (until shortly before they expire). Copies of a
// Session share the same client and credential cache, so service clients may
// hold one by value. Safe for concurrent use.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/credentials.h"
#include "aws/endpoints.h"
#include "aws/env.h"
#include "aws/retry.h"
#include "aws/sigv4.h"
#include "core/result.h"
#include "http/http.h"

namespace qx::aws {

struct SessionOptions {
  // A fixed region that wins over the environment and config file (for a
  // resource that lives in a known region).
  std::optional<std::string> region;
  // Retries after the first attempt of each call.
  int maxRetries = kDefaultMaxRetries;
  // Waits between attempts; by default the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Signing time and credential expiry; by default the system clock.
  Clock clock;
  // Base of AWS_CONTAINER_CREDENTIALS_RELATIVE_URI.
  std::string containerCredentialsHost = "http://169.254.170.2";
  // Connection settings of the session's HTTP client: the services' usual
  // ones (600 s per exchange, 256 MiB per answer); tests shorten them.
  http::ClientOptions http;
};

// How a service words its error answers.
enum class ErrorFormat { Json, Xml };

// One call to a service, before signing.
struct ServiceRequest {
  std::string service;  // endpoint and signing name: "sts", "ecs", "dynamodb", "s3"
  std::string method = "POST";
  std::string path = "/";  // appended to the endpoint URL; percent-encoded as sent
  // Put in front of the endpoint's host (S3's virtual-hosted addressing:
  // "<bucket>."); empty for every other call.
  std::string hostPrefix;
  std::string query;       // without "?"; percent-encoded as sent
  std::vector<http::Header> headers;
  std::string body;
  ErrorFormat errors = ErrorFormat::Json;
  SigningOptions signing;
  // When set, the whole call (every attempt and the waits between them) ends
  // within this time: each attempt may take what is left of it, and no retry
  // starts once it is spent. Unset, each attempt has the client's exchange
  // time-out.
  std::optional<std::chrono::milliseconds> budget;
  // What the wire trace must not show of the exchange.
  http::TraceMarks trace;
};

class Session {
 public:
  // Reads the region (and, when it comes from there, the config file) now;
  // an empty env function means the process environment.
  explicit Session(Env env, SessionOptions options = {});

  // The default credential chain's current credentials, or
  // "NoCredentialProviders: no valid providers in chain".
  Result<Credentials> credentials() const;
  // The region, or "MissingRegion: could not find region configuration".
  Result<std::string> region() const;
  // Where the service is reached; fails without a region.
  Result<Endpoint> endpoint(std::string_view service) const;

  // Signs and sends the request with the SDKs' default retries (within the
  // request's budget, when it has one), and returns a 2xx response. Failures
  // read:
  //   "MissingRegion: ..." or "NoCredentialProviders: ..." before sending;
  //   "RequestError: send request failed\ncaused by: <transport error>";
  //   "<Code>: <Message>\n\tstatus code: <n>, request id: <id>" for a
  //   service's error answer.
  Result<http::Response> send(const ServiceRequest& request) const;

  const http::Client& http() const;
  // The environment the session reads, for a session of its own made from it.
  const Env& env() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qx::aws
