// The field tables of the taskrunner records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/taskrunner/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::taskrunner {

// Keys are snake_case except "Notify", which is capitalised; every member is written, empty or
// not, so the service always gets all nineteen keys.
constexpr auto RunRequest::wireFields() {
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

constexpr auto ReplayRequest::wireFields() {
  using namespace qx::wire;
  using R = ReplayRequest;
  // Run has no key of its own: it enters through embed, so its keys from "project_id" to "Notify"
  // sit beside "replay_from"; the run's "Notify" and this record's "notify" are distinct keys, and
  // both are written.
  return std::make_tuple(embed(&R::Run), field("replay_from", &R::ReplayFrom), field("replay_to", &R::ReplayTo),
                         field("force_report", &R::ForceReport), field("notify", &R::Notify));
}

// Run and Replay answers both carry only the group ID.
constexpr auto RunResponse::wireFields() { return std::make_tuple(wire::field("group_id", &RunResponse::GroupID)); }

constexpr auto ReplayResponse::wireFields() { return std::make_tuple(wire::field("group_id", &ReplayResponse::GroupID)); }

constexpr auto NullString::wireFields() {
  using namespace qx::wire;
  // A string with a separate validity flag, under the capitalised keys "String" and "Valid".
  return std::make_tuple(field("String", &NullString::String), field("Valid", &NullString::Valid));
}

constexpr auto RequestMetadata::wireFields() {
  using namespace qx::wire;
  using R = RequestMetadata;
  // Keys match the member names in PascalCase, unlike the snake_case of RunRequest, so the same
  // item is read back under another key: the warehouse is "warehouse_id" when sent but
  // "WarehouseID" here. The state adds what the service assigns, such as RunID, TaskID, Type and
  // StartedAt.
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

constexpr auto ConfigFile::wireFields() {
  using namespace qx::wire;
  using R = ConfigFile;
  // kOmitEmpty leaves phase, url and started_by_tag out of a written object when empty; arn and
  // last_task_status are always written.
  return std::make_tuple(field("phase", &R::Phase, kOmitEmpty), field("url", &R::URL, kOmitEmpty),
                         field("started_by_tag", &R::StartedByTag, kOmitEmpty), field("arn", &R::ARN),
                         field("last_task_status", &R::LastTaskStatus));
}

constexpr auto StateChange::wireFields() {
  using namespace qx::wire;
  using R = StateChange;
  // One entry per completed phase, with its end time and error.
  return std::make_tuple(field("CompletedPhase", &R::CompletedPhase), field("EndTime", &R::EndTime),
                         field("Err", &R::Err));
}

constexpr auto InternalStateRequest::wireFields() {
  using namespace qx::wire;
  using R = InternalStateRequest;
  // All three filters are left out when empty, so the service receives only the filters the caller
  // set; run_id also carries kQuoted.
  return std::make_tuple(field("warehouse_id", &R::WarehouseID, kOmitEmpty),
                         field("project_id", &R::ProjectID, kOmitEmpty),
                         field("run_id", &R::RunID, kOmitEmpty | kQuoted));
}

constexpr auto InternalStateResponse::wireFields() {
  using namespace qx::wire;
  using R = InternalStateResponse;
  // The nested records are read by their own tables: RequestMetadata, ConfigFile and StateChange
  // above.
  return std::make_tuple(field("RequestMetadata", &R::RequestMetadata), field("ConfigFiles", &R::ConfigFiles),
                         field("StateChanges", &R::StateChanges));
}

constexpr auto StatusRequest::wireFields() {
  using namespace qx::wire;
  using R = StatusRequest;
  // All three keys are always written, empty or not.
  return std::make_tuple(field("project_id", &R::ProjectID), field("warehouse_id", &R::WarehouseID),
                         field("type", &R::Type));
}

constexpr auto StatusResponse::wireFields() {
  using namespace qx::wire;
  using R = StatusResponse;
  // Which run and task the status belongs to, the status, and whether it is running.
  return std::make_tuple(field("run_id", &R::RunID), field("task_id", &R::TaskID), field("status", &R::Status),
                         field("running", &R::Running));
}

constexpr auto ListRequest::wireFields() {
  using namespace qx::wire;
  using R = ListRequest;
  // warehouse_id is always written; group and type only when set.
  return std::make_tuple(field("warehouse_id", &R::WarehouseID), field("group", &R::Group, kOmitEmpty),
                         field("type", &R::Type, kOmitEmpty));
}

// The task list sits under the single key "tasks".
constexpr auto ListResponse::wireFields() { return std::make_tuple(wire::field("tasks", &ListResponse::Tasks)); }

constexpr auto HistoryRequest::wireFields() {
  using namespace qx::wire;
  using R = HistoryRequest;
  // Unlike the other requests, the keys here are PascalCase.
  return std::make_tuple(field("WarehouseID", &R::WarehouseID), field("ProjectID", &R::ProjectID),
                         field("Type", &R::Type));
}

constexpr auto ReplayRange::wireFields() {
  using namespace qx::wire;
  // The bounds of a replay, nested in CompletedSync under "ReplayRange".
  return std::make_tuple(field("From", &ReplayRange::From), field("To", &ReplayRange::To));
}

constexpr auto CompletedSync::wireFields() {
  using namespace qx::wire;
  using R = CompletedSync;
  // ReplayRange is read by its own table at From and To rather than flattened into the sync.
  return std::make_tuple(field("WarehouseID", &R::WarehouseID), field("ProjectID", &R::ProjectID),
                         field("RunID", &R::RunID), field("RunType", &R::RunType),
                         field("ReplayRange", &R::ReplayRange), field("StartedAt", &R::StartedAt),
                         field("FinishedAt", &R::FinishedAt), field("LoaderTaskTag", &R::LoaderTaskTag));
}

constexpr auto HistoryResponse::wireFields() {
  // The finished syncs sit under "CompletedSyncs".
  return std::make_tuple(wire::field("CompletedSyncs", &HistoryResponse::CompletedSyncs));
}

constexpr auto StopRequest::wireFields() {
  // With no task ID the request is written as an empty object.
  return std::make_tuple(wire::field("task_id", &StopRequest::TaskID, wire::kOmitEmpty));
}

constexpr auto StopResponse::wireFields() {
  // A missing message decodes as an empty string; an empty one is left out when written.
  return std::make_tuple(wire::field("message", &StopResponse::Message, wire::kOmitEmpty));
}

constexpr auto RunTimeRequest::wireFields() {
  using namespace qx::wire;
  using R = RunTimeRequest;
  // project_id and warehouse_id are left out when empty; task_id and type are always written.
  return std::make_tuple(field("project_id", &R::ProjectID, kOmitEmpty),
                         field("warehouse_id", &R::WarehouseID, kOmitEmpty), field("task_id", &R::TaskID),
                         field("type", &R::Type));
}

constexpr auto RunTimeResponse::wireFields() {
  // The answer's single key, "start_time".
  return std::make_tuple(wire::field("start_time", &RunTimeResponse::StartTime));
}

}  // namespace qx::taskrunner

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_TASKRUNNER(X) \
  X(qx::taskrunner::RunRequest) \
  X(qx::taskrunner::ReplayRequest) \
  X(qx::taskrunner::RunResponse) \
  X(qx::taskrunner::ReplayResponse) \
  X(qx::taskrunner::NullString) \
  X(qx::taskrunner::RequestMetadata) \
  X(qx::taskrunner::ConfigFile) \
  X(qx::taskrunner::StateChange) \
  X(qx::taskrunner::InternalStateRequest) \
  X(qx::taskrunner::InternalStateResponse) \
  X(qx::taskrunner::StatusRequest) \
  X(qx::taskrunner::StatusResponse) \
  X(qx::taskrunner::ListRequest) \
  X(qx::taskrunner::ListResponse) \
  X(qx::taskrunner::HistoryRequest) \
  X(qx::taskrunner::ReplayRange) \
  X(qx::taskrunner::CompletedSync) \
  X(qx::taskrunner::HistoryResponse) \
  X(qx::taskrunner::StopRequest) \
  X(qx::taskrunner::StopResponse) \
  X(qx::taskrunner::RunTimeRequest) \
  X(qx::taskrunner::RunTimeResponse)
// A record added to a table above needs a line in this list too, so that client.cpp builds its
// table from the same list.
QX_WIRE_RECORDS_TASKRUNNER(QX_WIRE_EXTERN_RECORD)
