// The sandbox's state: every record the pipeline's services would hold for a
// small demo workspace, seeded from one JSON data file and changed by the
// calls the tool makes. One lock guards it all; every service call takes it
// for the length of the call.
//
// Records are kept in the tool's own record types (src/clients/*/records.h),
// so what the sandbox answers has exactly the shape the tool reads, and
// write-backs keep every field.
//
// Sync runs are simulated against the wall clock: a running sync moves
// through its phases (scanner, downloader, processor, loader) on a schedule
// fixed when it starts, and each call first brings the state up to now.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/database/records.h"
#include "clients/ecsstate/records.h"
#include "clients/taskrunner/records.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::sandbox {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The AWS identity the sandbox accepts.
struct AwsIdentity {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string account;
  std::string region;
};

// One ECS task as the sandbox's ECS and ECS-state services know it.
struct EcsTask {
  ecsstate::Task task;
  std::string cluster;
  std::string startedBy;
  std::string taskDefinition;
  // Simulated lifecycle: pending until startAt, running until stopAt (when
  // set), then stopped with exitCode.
  Time startAt;
  std::optional<Time> stopAt;
  int64_t exitCode = 0;
  std::string reason;
};

// One phase of a simulated sync: its slug, how many tasks it runs, when it
// ends and, for a failing phase, the loader-style error it ends with.
struct PhasePlan {
  std::string phase;
  int tasks = 1;
  Time endsAt;
  int64_t exitCode = 0;
};

// One sync run (finished or running) as the task runner tracks it.
struct Run {
  taskrunner::RequestMetadata meta;
  std::vector<PhasePlan> plan;
  std::vector<taskrunner::ConfigFile> files;
  std::vector<taskrunner::StateChange> changes;
  bool finished = false;
  std::optional<taskrunner::ReplayRange> replayRange;
};

class World {
 public:
  // Reads the data file's document; the clock's now anchors the seeded
  // history ("N minutes ago").
  static Result<std::unique_ptr<World>> load(const Json& data, Time now);

  const AwsIdentity& identity() const { return identity_; }

  // JSON-RPC services: method name to result, or the service's error text.
  Result<OJson> call(const std::string& service, const std::string& method, const Json& params);

  // AWS operations (the sandbox's ECS and DynamoDB): the JSON body of the
  // answer, or an error whose text starts with the AWS error type and a colon.
  Result<OJson> ecsRunTask(const Json& body);
  Result<OJson> ecsStopTask(const Json& body);
  Result<OJson> dynamoGetItem(const Json& body);
  // An S3 object's bytes, or nothing when the bucket and key are unknown.
  std::optional<std::string> s3Object(const std::string& bucket, const std::string& key);
  // The region a bucket lives in; empty for the sandbox's own region.
  std::string s3Region(const std::string& bucket);

 private:
  World() = default;
  Result<void> seed(const Json& data, Time now);

  // Brings every running sync and every ECS task up to now.
  void advance(Time now);
  void advanceTask(EcsTask& t, Time now);
  void advanceRun(Run& run, Time now);
  Run& startRun(taskrunner::RequestMetadata meta, std::vector<PhasePlan> plan, Time now);
  std::vector<PhasePlan> planFrom(Time start, const std::vector<std::pair<std::string, int64_t>>& phaseSeconds,
                                  int64_t failExitCode) const;
  std::string newTaskArn(const std::string& seed) const;
  EcsTask& addTask(const std::string& arn, const std::string& cluster, const std::string& taskDefinition,
                   const std::string& startedBy, Time created, Time startAt);

  // Service method handlers; each runs with the lock held.
  Result<OJson> databaseService(const std::string& method, const Json& params);
  Result<OJson> syncReport(const std::string& method, const Json& params);
  Result<OJson> taskRunner(const std::string& method, const Json& params);
  Result<OJson> ecsState(const std::string& method, const Json& params);
  Result<OJson> schemasService(const std::string& method, const Json& params);
  Result<OJson> secretsService(const std::string& method, const Json& params);
  Result<OJson> pingService(const std::string& method, const Json& params);
  Result<OJson> qaService(const std::string& method, const Json& params);
  Result<OJson> featureFlagsService(const std::string& method, const Json& params);

  Result<OJson> schemaGet(const Json& params);
  Result<OJson> schemaProperty(const Json& params);
  Result<OJson> schemaToggle(const Json& params);

  const db::Setting* warehouse(const std::string& id) const;
  std::string kindOf(const db::Setting& w) const;
  Run* findRun(const std::string& warehouseID, const std::string& projectID, int64_t runID);

  std::mutex mu_;
  Time now_;
  AwsIdentity identity_;
  std::string cluster_ = "warehouses";
  std::map<std::string, std::string> taskDefinitions_;  // role -> task definition

  std::vector<db::Database> databases_;
  std::vector<db::Workspace> workspaces_;
  std::vector<db::Setting> warehouses_;
  std::vector<db::Project> projects_;
  std::vector<db::Source> sources_;
  std::map<std::string, std::string> pingErrors_;  // warehouse ID -> customer error

  std::vector<Run> runs_;  // in start order
  std::map<std::string, EcsTask> tasks_;  // by ARN
  std::vector<std::string> taskOrder_;    // ARNs in creation order
  int64_t syncSecondsBase_ = 40;          // a sync started through "run" takes about this long

  Json schemas_ = Json::array();  // schema records as the service stores them
  std::map<std::string, Json> objects_;  // internal ID -> item
  std::map<std::string, std::string> s3_;  // "bucket/key" -> content
  std::map<std::string, std::string> s3Regions_;  // bucket -> region, for buckets outside the sandbox's region
  Json rulesets_ = Json::object();
  Json tiers_ = Json::object();
  std::vector<Json> qaRuns_;
  uint64_t nextQaID_ = 1000;
  uint64_t serial_ = 0;  // makes fresh IDs unique within the process
};

}  // namespace qx::sandbox
