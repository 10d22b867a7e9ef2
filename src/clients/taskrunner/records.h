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

  static constexpr auto wireFields();  // in fields.h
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

  static constexpr auto wireFields();  // in fields.h
};

// The commands treat the group ID as the run ID of the run just requested.
struct RunResponse {
  int64_t GroupID = 0;
  static constexpr auto wireFields();  // in fields.h
};

struct ReplayResponse {
  int64_t GroupID = 0;
  static constexpr auto wireFields();  // in fields.h
};

// A text that may be null, as {"String": ..., "Valid": ...}.
struct NullString {
  std::string String;
  bool Valid = false;
  static constexpr auto wireFields();  // in fields.h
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

  static constexpr auto wireFields();  // in fields.h
};

// One ECS task of a run's phase, as the task runner tracks it.
struct ConfigFile {
  std::string Phase;         // scanner, downloader, processor, loader, ...
  std::string URL;           // location of the task's input file
  std::string StartedByTag;  // the ECS started-by tag given to the task
  std::string ARN;           // the ECS task ARN; empty while not started
  std::string LastTaskStatus;

  static constexpr auto wireFields();  // in fields.h
};

// Completion of one phase; the phase "done" marks the end of the run.
inline constexpr std::string_view kPhaseDone = "done";

struct StateChange {
  std::string CompletedPhase;
  Time EndTime;
  std::string Err;  // empty when the phase succeeded

  static constexpr auto wireFields();  // in fields.h
};

struct InternalStateRequest {
  std::string WarehouseID;
  std::string ProjectID;
  int64_t RunID = 0;  // sent as a quoted decimal, left out when 0

  static constexpr auto wireFields();  // in fields.h
};

struct InternalStateResponse {
  taskrunner::RequestMetadata RequestMetadata;
  wire::List<ConfigFile> ConfigFiles;    // in the service's order
  wire::List<StateChange> StateChanges;  // in the order the phases completed

  static constexpr auto wireFields();  // in fields.h
};

struct StatusRequest {
  std::string ProjectID;
  std::string WarehouseID;
  std::string Type;

  static constexpr auto wireFields();  // in fields.h
};

struct StatusResponse {
  int64_t RunID = 0;
  std::string TaskID;
  std::string Status;
  bool Running = false;

  static constexpr auto wireFields();  // in fields.h
};

struct ListRequest {
  std::string WarehouseID;  // always written, may be empty
  std::string Group;
  std::string Type;

  static constexpr auto wireFields();  // in fields.h
};

struct ListResponse {
  wire::List<RequestMetadata> Tasks;
  static constexpr auto wireFields();  // in fields.h
};

struct HistoryRequest {
  std::string WarehouseID;
  std::string ProjectID;
  std::string Type;

  static constexpr auto wireFields();  // in fields.h
};

struct ReplayRange {
  Time From;
  Time To;
  static constexpr auto wireFields();  // in fields.h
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

  static constexpr auto wireFields();  // in fields.h
};

struct HistoryResponse {
  wire::List<CompletedSync> CompletedSyncs;
  static constexpr auto wireFields();  // in fields.h
};

struct StopRequest {
  std::string TaskID;
  static constexpr auto wireFields();  // in fields.h
};

struct StopResponse {
  std::string Message;
  static constexpr auto wireFields();  // in fields.h
};

struct RunTimeRequest {
  std::string ProjectID;
  std::string WarehouseID;
  std::string TaskID;
  std::string Type;

  static constexpr auto wireFields();  // in fields.h
};

struct RunTimeResponse {
  Time StartTime;
  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::taskrunner
