// The service access object: one JSON-RPC client per in-house service, the
// secrets and QA clients, and the AWS session with the clients built on it.
// Every command group holds one; it lives for the whole process.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "aws/dynamodb.h"
#include "aws/ecs.h"
#include "aws/s3.h"
#include "aws/env.h"
#include "aws/session.h"
#include "clients/jsonrpc/client.h"
#include "config/config.h"

namespace qx::dal {

// The secrets service acts with the caller's own AWS identity, so its client
// carries the AWS session beside the JSON-RPC client.
struct SecretsClient {
  aws::Session session;
  jsonrpc::Client rpc;
};

// The QA service's client.
struct QAClient {
  jsonrpc::Client rpc;
};

struct DAL {
  jsonrpc::Client Archives;
  jsonrpc::Client DB;
  jsonrpc::Client Dynamo;  // the sync-report service
  jsonrpc::Client TaskRunner;
  jsonrpc::Client ECSState;
  jsonrpc::Client Schemas;
  jsonrpc::Client Ping;
  SecretsClient Secrets;
  std::string AWSRegion;
  std::string AWSAccountID;  // from STS; empty when the lookup failed
  aws::Session Session;      // shared by the AWS clients below
  aws::ECS ECS;
  aws::S3 S3;
  aws::DynamoDB DynamoDB;
  QAClient QA;
  std::string FeatureFlagsAddr;
  std::string UserAgent;
};

// Builds every client from the configuration and the AWS session, without
// any network traffic; the account ID is left empty. rpc holds the JSON-RPC
// clients' connection settings (the services' usual ones by default).
std::shared_ptr<DAL> build(const config::Config& config, aws::Session session, const http::ClientOptions& rpc = {});

// The whole caller-identity lookup at start-up, retries and the credential
// lookup included, ends within this time: a silent or slow STS endpoint
// delays every command (even --help) by at most this much, after which the
// caller is told (and prints the usual warning). Service calls keep their own time-outs.
inline constexpr std::chrono::milliseconds kAccountLookupBudget{3000};

// How a service access object is built; tests shorten the time-outs.
struct Options {
  aws::SessionOptions aws;
  http::ClientOptions rpc;
  std::chrono::milliseconds accountLookupBudget = kAccountLookupBudget;
};

// Told of a failed account lookup, on the thread that made it, as soon as it
// failed; the command side writes the operator's warning.
using AccountLookupFailed = std::function<void()>;

// The program's way: build() on a new session from env, then ask STS for the
// caller's account within the lookup budget. A failed lookup calls
// lookupFailed and leaves the account empty.
std::shared_ptr<DAL> fromConfig(const config::Config& config, const aws::Env& env,
                                const AccountLookupFailed& lookupFailed, const Options& options = {});

// Seven service access objects (one per command group and one for the
// root-level commands), each with its own session and STS lookup, built at
// the same time so start-up pays about one round trip instead of seven.
// lookupFailed may be called from several threads at once. The first form
// uses the process environment and the usual options.
std::array<std::shared_ptr<DAL>, 7> fromConfigAll(const config::Config& config,
                                                  const AccountLookupFailed& lookupFailed);
std::array<std::shared_ptr<DAL>, 7> fromConfigAll(const config::Config& config, const aws::Env& env,
                                                  const AccountLookupFailed& lookupFailed, const Options& options);

}  // namespace qx::dal
