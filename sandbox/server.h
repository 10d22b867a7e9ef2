// The sandbox's two loopback HTTP servers: one for the in-house services
// (one path per service, JSON-RPC as the tool speaks it, JSON-RPC 2.0 for the
// feature-flag service) and one AWS endpoint. Both listen on 127.0.0.1 only.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "core/result.h"
#include "sandbox/world.h"

namespace qx::sandbox {

// The in-house services: the environment variable that points the tool at
// each, and its path on the services port.
struct ServicePath {
  const char* variable;
  const char* service;  // the name World::call knows it by
};
inline constexpr ServicePath kServices[] = {
    {"DB_SERVICE_ADDR", "database"},          {"DYNAMO_SERVICE_ADDR", "sync-report"},
    {"TASK_RUNNER_ADDR", "task-runner"},      {"ARCHIVES_SERVICE_ADDR", "archives"},
    {"ECS_STATE_SERVICE_ADDR", "ecs-state"},  {"SCHEMA_SERVICE_ADDR", "schema"},
    {"SECRET_SERVICE_ADDR", "secrets"},       {"PING_SERVICE_ADDR", "ping"},
    {"WAREHOUSE_QA_SERVICE_ADDR", "qa"},      {"FEATURE_FLAG_SERVICE_ADDR", "feature-flags"},
};

class Servers {
 public:
  explicit Servers(World& world);
  ~Servers();

  // Binds both servers on 127.0.0.1 (a port of 0 picks a free one) and
  // serves from threads of their own.
  Result<void> start(int servicePort, int awsPort);
  void stop();

  int servicePort() const { return servicePort_; }
  int awsPort() const { return awsPort_; }

  // The shell lines that point quorvex at this sandbox.
  std::string environment() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int servicePort_ = 0;
  int awsPort_ = 0;
};

}  // namespace qx::sandbox
