// The task runner's message set: the requests that start, list, inspect and
// stop sync runs, and the answers the commands read and print. Keys follow
// the service; fields without a key of their own are written under their
// field name exactly as spelled here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/time.h"
#include "wire/field.h"

namespace qx::taskrunner {

// Request to start a sync run of one project into one warehouse.
struct RunRequest {
  std::string ProjectID;
  std::string WarehouseID;
  std::string DatabaseKind;  // warehouse kind slug
  std::string EventsScannerTaskDef;
  std::string ObjectsScannerTaskDef;
  std::string EventDownloaderTaskDef;
  std::string DownloaderTaskDef;
  std::string ProcessorTaskDef;
  std::string LoaderTaskDef;
  std::string ProcessorS3Bucket;
  std::string SchemaNameOverride;
  std::string DryRun;
  std::string LogLevel;  // "debug" or empty
  // Collection names the run is limited to; absent (null on the wire) when
  // the run covers every collection.
  wire::List<std::string> CollectionFilter;
  std::string RunGroup;
  bool ExcludeEventsData = false;
  bool ExcludeObjectsData = false;
  std::string VersionChannel;
  std::string Notify;  // written as "Notify"

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = RunRequest;
    return std::make_tuple(
        field("project_id", &R::ProjectID), field("warehouse_id", &R::WarehouseID),
        field("database_kind", &R::DatabaseKind), field("events_scanner_task_def", &R::EventsScannerTaskDef),
        field("objects_scanner_task_def", &R::ObjectsScannerTaskDef),
        field("event_downloader_task_def", &R::EventDownloaderTaskDef),
        field("downloader_task_def", &R::DownloaderTaskDef), field("processor_task_def", &R::ProcessorTaskDef),
        field("loader_task_def", &R::LoaderTaskDef), field("processor_s3_bucket", &R::ProcessorS3Bucket),
        field("schema_name_override", &R::SchemaNameOverride), field("dry_run", &R::DryRun),
        field("log_level", &R::LogLevel), field("collection_filter", &R::CollectionFilter),
        field("run_group", &R::RunGroup), field("exclude_events_data", &R::ExcludeEventsData),
        field("exclude_objects_data", &R::ExcludeObjectsData), field("version_channel", &R::VersionChannel),
        field("Notify", &R::Notify));
  }
};

// Request to start a replay: the run request's keys first, at the top level
// of the same object, then the replay's own. The inner "Notify" and the outer
// "notify" are different keys and both are written.
struct ReplayRequest {
  RunRequest Run;
  std::string ReplayFrom;  // lower bound, 2006-01-02T15:04 in the bound's own zone
  std::string ReplayTo;    // upper bound, same form
  bool ForceReport = false;
  std::string Notify;  // chat user to tell when the replay completes

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = ReplayRequest;
    return std::make_tuple(embed(&R::Run), field("replay_from", &R::ReplayFrom), field("replay_to", &R::ReplayTo),
                           field("force_report", &R::ForceReport), field("notify", &R::Notify));
  }
};

// The commands treat the group ID as the run ID of the run just requested.
struct RunResponse {
  int64_t GroupID = 0;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("group_id", &RunResponse::GroupID)); }
};

struct ReplayResponse {
  int64_t GroupID = 0;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("group_id", &ReplayResponse::GroupID)); }
};

// A text that may be null, as {"String": ..., "Valid": ...}.
struct NullString {
  std::string String;
  bool Valid = false;
  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("String", &NullString::String), field("Valid", &NullString::Valid));
  }
};

// The task runner's description of one run.
struct RequestMetadata {
  std::string ProjectID;
  std::string WarehouseID;
  std::string DatabaseKind;
  int64_t RunID = 0;
  std::string EventsScannerTaskDef;
  std::string ObjectsScannerTaskDef;
  std::string EventDownloaderTaskDef;
  std::string DownloaderTaskDef;
  std::string ProcessorTaskDef;
  std::string LoaderTaskDef;
  std::string ProcessorS3Bucket;
  std::string SchemaNameOverride;
  bool DryRunEnabled = false;
  std::string DryRunType;
  Time ReplayFrom;
  Time ReplayTo;
  std::string Type;  // "run" or "replay"
  Time StartedAt;
  std::string LogLevel;
  std::string TaskID;  // the task runner's ID of the run's task chain
  bool ForceReport = false;
  wire::List<std::string> CollectionFilter;
  std::string RunGroup;
  bool ExcludeEventsData = false;
  bool ExcludeObjectsData = false;
  NullString Notify;  // empty text counts as no one to notify

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = RequestMetadata;
    return std::make_tuple(
        field("ProjectID", &R::ProjectID), field("WarehouseID", &R::WarehouseID),
        field("DatabaseKind", &R::DatabaseKind), field("RunID", &R::RunID),
        field("EventsScannerTaskDef", &R::EventsScannerTaskDef),
        field("ObjectsScannerTaskDef", &R::ObjectsScannerTaskDef),
        field("EventDownloaderTaskDef", &R::EventDownloaderTaskDef),
        field("DownloaderTaskDef", &R::DownloaderTaskDef), field("ProcessorTaskDef", &R::ProcessorTaskDef),
        field("LoaderTaskDef", &R::LoaderTaskDef), field("ProcessorS3Bucket", &R::ProcessorS3Bucket),
        field("SchemaNameOverride", &R::SchemaNameOverride), field("DryRunEnabled", &R::DryRunEnabled),
        field("DryRunType", &R::DryRunType), field("ReplayFrom", &R::ReplayFrom), field("ReplayTo", &R::ReplayTo),
        field("Type", &R::Type), field("StartedAt", &R::StartedAt), field("LogLevel", &R::LogLevel),
        field("TaskID", &R::TaskID), field("ForceReport", &R::ForceReport),
        field("CollectionFilter", &R::CollectionFilter), field("RunGroup", &R::RunGroup),
        field("ExcludeEventsData", &R::ExcludeEventsData), field("ExcludeObjectsData", &R::ExcludeObjectsData),
        field("Notify", &R::Notify));
  }
};

// One ECS task of a run's phase, as the task runner tracks it.
struct ConfigFile {
  std::string Phase;         // scanner, downloader, processor, loader, ...
  std::string URL;           // location of the task's input file
  std::string StartedByTag;  // the ECS started-by tag given to the task
  std::string ARN;           // the ECS task ARN; empty while not started
  std::string LastTaskStatus;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = ConfigFile;
    return std::make_tuple(field("phase", &R::Phase, kOmitEmpty), field("url", &R::URL, kOmitEmpty),
                           field("started_by_tag", &R::StartedByTag, kOmitEmpty), field("arn", &R::ARN),
                           field("last_task_status", &R::LastTaskStatus));
  }
};

// Completion of one phase; the phase "done" marks the end of the run.
inline constexpr std::string_view kPhaseDone = "done";

struct StateChange {
  std::string CompletedPhase;
  Time EndTime;
  std::string Err;  // empty when the phase succeeded

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = StateChange;
    return std::make_tuple(field("CompletedPhase", &R::CompletedPhase), field("EndTime", &R::EndTime),
                           field("Err", &R::Err));
  }
};

struct InternalStateRequest {
  std::string WarehouseID;
  std::string ProjectID;
  int64_t RunID = 0;  // sent as a quoted decimal, left out when 0

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = InternalStateRequest;
    return std::make_tuple(field("warehouse_id", &R::WarehouseID, kOmitEmpty),
                           field("project_id", &R::ProjectID, kOmitEmpty),
                           field("run_id", &R::RunID, kOmitEmpty | kQuoted));
  }
};

struct InternalStateResponse {
  taskrunner::RequestMetadata RequestMetadata;
  wire::List<ConfigFile> ConfigFiles;    // in the service's order
  wire::List<StateChange> StateChanges;  // in the order the phases completed

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = InternalStateResponse;
    return std::make_tuple(field("RequestMetadata", &R::RequestMetadata), field("ConfigFiles", &R::ConfigFiles),
                           field("StateChanges", &R::StateChanges));
  }
};

struct StatusRequest {
  std::string ProjectID;
  std::string WarehouseID;
  std::string Type;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = StatusRequest;
    return std::make_tuple(field("project_id", &R::ProjectID), field("warehouse_id", &R::WarehouseID),
                           field("type", &R::Type));
  }
};

struct StatusResponse {
  int64_t RunID = 0;
  std::string TaskID;
  std::string Status;
  bool Running = false;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = StatusResponse;
    return std::make_tuple(field("run_id", &R::RunID), field("task_id", &R::TaskID), field("status", &R::Status),
                           field("running", &R::Running));
  }
};

struct ListRequest {
  std::string WarehouseID;  // always written, may be empty
  std::string Group;
  std::string Type;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = ListRequest;
    return std::make_tuple(field("warehouse_id", &R::WarehouseID), field("group", &R::Group, kOmitEmpty),
                           field("type", &R::Type, kOmitEmpty));
  }
};

struct ListResponse {
  wire::List<RequestMetadata> Tasks;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("tasks", &ListResponse::Tasks)); }
};

struct HistoryRequest {
  std::string WarehouseID;
  std::string ProjectID;
  std::string Type;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = HistoryRequest;
    return std::make_tuple(field("WarehouseID", &R::WarehouseID), field("ProjectID", &R::ProjectID),
                           field("Type", &R::Type));
  }
};

struct ReplayRange {
  Time From;
  Time To;
  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("From", &ReplayRange::From), field("To", &ReplayRange::To));
  }
};

// One finished run.
struct CompletedSync {
  std::string WarehouseID;
  std::string ProjectID;
  int64_t RunID = 0;
  std::string RunType;
  std::optional<taskrunner::ReplayRange> ReplayRange;  // absent (null) for plain runs
  Time StartedAt;
  Time FinishedAt;
  std::string LoaderTaskTag;  // the ECS started-by tag of the run's loader tasks

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = CompletedSync;
    return std::make_tuple(field("WarehouseID", &R::WarehouseID), field("ProjectID", &R::ProjectID),
                           field("RunID", &R::RunID), field("RunType", &R::RunType),
                           field("ReplayRange", &R::ReplayRange), field("StartedAt", &R::StartedAt),
                           field("FinishedAt", &R::FinishedAt), field("LoaderTaskTag", &R::LoaderTaskTag));
  }
};

struct HistoryResponse {
  wire::List<CompletedSync> CompletedSyncs;
  static constexpr auto wireFields() {
    return std::make_tuple(wire::field("CompletedSyncs", &HistoryResponse::CompletedSyncs));
  }
};

struct StopRequest {
  std::string TaskID;
  static constexpr auto wireFields() {
    return std::make_tuple(wire::field("task_id", &StopRequest::TaskID, wire::kOmitEmpty));
  }
};

struct StopResponse {
  std::string Message;
  static constexpr auto wireFields() {
    return std::make_tuple(wire::field("message", &StopResponse::Message, wire::kOmitEmpty));
  }
};

struct RunTimeRequest {
  std::string ProjectID;
  std::string WarehouseID;
  std::string TaskID;
  std::string Type;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using R = RunTimeRequest;
    return std::make_tuple(field("project_id", &R::ProjectID, kOmitEmpty),
                           field("warehouse_id", &R::WarehouseID, kOmitEmpty), field("task_id", &R::TaskID),
                           field("type", &R::Type));
  }
};

struct RunTimeResponse {
  Time StartTime;
  static constexpr auto wireFields() {
    return std::make_tuple(wire::field("start_time", &RunTimeResponse::StartTime));
  }
};

}  // namespace qx::taskrunner
