// The database service's records: warehouse connections (Setting), warehouse
// kinds (Database), projects, workspaces and the catalogue of source types.
//
// Commands change a warehouse or project by reading the whole record, changing
// named fields and writing it back, so every field is kept here, including
// those the program never interprets. Free-form members ("map text to any")
// are nlohmann::json and go back exactly as read; maps and lists that the
// service may send as null are wire::Map / wire::List so that null stays null
// and {} stays {}.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "core/time.h"
#include "wire/field.h"

namespace qx::db {

// One table's vacuum override.
struct TableOverride {
  bool Disabled = false;
  std::string Command;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("disabled", &TableOverride::Disabled),
                           field("command", &TableOverride::Command, kOmitEmpty));
  }
};

// The Redshift vacuum schedule of a warehouse.
struct Vacuum {
  bool Enabled = false;
  std::string Interval;  // "weeks" means weeks; any other text means days
  int64_t IntervalCount = 0;
  int64_t UTCHour = 0;
  std::string Timezone;
  std::optional<Time> LastRun;
  std::string LastRunARN;
  std::string Command;
  wire::Map<TableOverride> TableOverrides;

  // The last run plus the interval in calendar days (IntervalCount weeks when
  // Interval is "weeks", else IntervalCount days), in the last run's own zone.
  // Only meaningful with a LastRun; without one the zero time is returned.
  Time NextRun() const;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("enabled", &Vacuum::Enabled), field("interval", &Vacuum::Interval),
                           field("intervalCount", &Vacuum::IntervalCount), field("utcHour", &Vacuum::UTCHour),
                           field("timezone", &Vacuum::Timezone), field("lastRun", &Vacuum::LastRun),
                           field("lastRunARN", &Vacuum::LastRunARN), field("command", &Vacuum::Command, kOmitEmpty),
                           field("tableOverrides", &Vacuum::TableOverrides, kOmitEmpty));
  }
};

// Warehouse options.
struct Options {
  bool EnableDedupeWindow = false;
  int64_t DedupeWindow = 0;  // seconds; 0 or -1 everything, -2 nothing
  bool FastDedupe = false;
  bool Qa = false;
  bool DisallowDirectAccess = false;
  bool NestedObjects = false;
  wire::List<std::string> RedshiftEventsDistKeys;
  wire::List<std::string> RedshiftEventsSortKeys;
  int64_t VarcharLimit = 0;    // characters; 0 means the default
  int64_t MaxConnections = 0;  // per loader; 0 means unset

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("enableDedupeWindow", &Options::EnableDedupeWindow, kOmitEmpty),
                           field("dedupeWindow", &Options::DedupeWindow, kOmitEmpty),
                           field("fastDedupe", &Options::FastDedupe, kOmitEmpty), field("qa", &Options::Qa, kOmitEmpty),
                           field("disallowDirectAccess", &Options::DisallowDirectAccess, kOmitEmpty),
                           field("nestedObjects", &Options::NestedObjects, kOmitEmpty),
                           field("redshift_events_dist_keys", &Options::RedshiftEventsDistKeys, kOmitEmpty),
                           field("redshift_events_sort_keys", &Options::RedshiftEventsSortKeys, kOmitEmpty),
                           field("varcharLimit", &Options::VarcharLimit, kOmitEmpty),
                           field("maxConnections", &Options::MaxConnections, kOmitEmpty));
  }
};

// Per-project settings of a warehouse, keyed by project ID.
struct ProjectOverride {
  std::string SchemaName;
  bool Disabled = false;  // the project is not synced to this warehouse
  wire::Map<std::string> Environment;
  nlohmann::json Experimental;
  nlohmann::json Options;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("schemaName", &ProjectOverride::SchemaName), field("disabled", &ProjectOverride::Disabled),
        field("environment", &ProjectOverride::Environment), field("experimental", &ProjectOverride::Experimental),
        field("options", &ProjectOverride::Options));
  }
};

// Fixed sync times of day.
struct AdvancedSync {
  bool Enabled = false;
  wire::Map<bool> Times;  // keys are decimal hours of the day; true marks a sync hour
  std::string Timezone;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("enabled", &AdvancedSync::Enabled), field("times", &AdvancedSync::Times, kOmitEmpty),
                           field("timezone", &AdvancedSync::Timezone, kOmitEmpty));
  }
};

struct QaInfo {
  Time LastRunTime;
  Time LastRunToTime;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("lastRunTime", &QaInfo::LastRunTime), field("lastRunToTime", &QaInfo::LastRunToTime));
  }
};

struct QA {
  bool Enabled = false;
  wire::Map<std::optional<QaInfo>> Tasks;  // entries may be null

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("enabled", &QA::Enabled, kOmitEmpty), field("tasks", &QA::Tasks, kOmitEmpty));
  }
};

// One customer warehouse connection ("warehouse"); ID is the warehouse ID.
struct Setting {
  std::string ID;
  std::optional<int64_t> Version;
  std::string DatabaseID;
  std::string WorkspaceID;
  wire::Map<ProjectOverride> ProjectOverrides;
  Time CreatedAt;
  std::string CreatedBy;
  Time UpdatedAt;
  uint64_t FailCount = 0;
  std::optional<int64_t> Frequency;  // seconds
  std::optional<bool> CustomFrequency;
  std::optional<bool> Enabled;
  // Free-form connection settings: "name", "ciphertext", "encrypted",
  // "password", "location" and entries the program passes through untouched.
  nlohmann::json Settings;
  std::optional<db::Options> Options;
  std::optional<db::Vacuum> Vacuum;
  wire::Map<std::string> Environment;
  std::optional<db::AdvancedSync> AdvancedSync;
  std::optional<db::QA> QA;
  std::string VersionChannel;
  std::string VersionTag;
  int64_t WarehouseVersion = 0;
  std::optional<std::string> StackName;
  wire::List<std::string> AudienceApiKeys;
  bool Audit = false;
  // Request-only: the last-change time the caller read, the precondition of
  // an update.
  Time IfUnmodifiedSince;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("id", &Setting::ID), field("version", &Setting::Version), field("databaseId", &Setting::DatabaseID),
        field("workspaceId", &Setting::WorkspaceID), field("projectOverrides", &Setting::ProjectOverrides),
        field("created", &Setting::CreatedAt), field("createdBy", &Setting::CreatedBy),
        field("updatedAt", &Setting::UpdatedAt), field("failCount", &Setting::FailCount, kOmitEmpty),
        field("frequency", &Setting::Frequency), field("customFrequency", &Setting::CustomFrequency),
        field("enabled", &Setting::Enabled), field("settings", &Setting::Settings),
        field("options", &Setting::Options, kOmitEmpty), field("vacuum", &Setting::Vacuum),
        field("environment", &Setting::Environment), field("advancedSync", &Setting::AdvancedSync, kOmitEmpty),
        field("qa", &Setting::QA, kOmitEmpty), field("versionChannel", &Setting::VersionChannel, kOmitEmpty),
        field("versionTag", &Setting::VersionTag, kOmitEmpty), field("warehouseVersion", &Setting::WarehouseVersion),
        field("stackName", &Setting::StackName), field("audienceApiKeys", &Setting::AudienceApiKeys, kOmitEmpty),
        field("audit", &Setting::Audit), field("ifUnmodifiedSince", &Setting::IfUnmodifiedSince));
  }
};

// One warehouse kind; Slug is the kind ("redshift", "postgres", ...).
struct Database {
  std::string ID;
  std::string Name;
  std::string Slug;
  Time CreatedAt;
  std::string Description;
  std::optional<int64_t> Frequency;
  std::optional<bool> Public;
  nlohmann::json Options;
  wire::Map<std::string> Logos;
  int64_t WarehouseVersion = 0;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("id", &Database::ID), field("name", &Database::Name), field("slug", &Database::Slug),
                           field("createdAt", &Database::CreatedAt), field("description", &Database::Description),
                           field("frequency", &Database::Frequency), field("public", &Database::Public),
                           field("options", &Database::Options), field("logos", &Database::Logos),
                           field("warehouseVersion", &Database::WarehouseVersion));
  }
};

// A project's feature flags.
struct Flags {
  bool NestedObjects = false;
  nlohmann::json Javascript;
  std::optional<Time> SourceContextReset;
  bool Debug = false;
  std::optional<bool> SchemaV2TrackingPlan;
  std::optional<bool> SchemaV2EventRequirements;
  std::optional<bool> SchemaV2Requeue;
  std::optional<bool> SchemaV2DryRun;
  std::optional<bool> SchemaV2Enabled;
  std::optional<bool> SchemaV2Transform;
  std::optional<Time> SchemaRerender;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("nestedObjects", &Flags::NestedObjects, kOmitEmpty), field("javascript", &Flags::Javascript, kOmitEmpty),
        field("sourceContextReset", &Flags::SourceContextReset, kOmitEmpty), field("debug", &Flags::Debug, kOmitEmpty),
        field("schemaV2TrackingPlan", &Flags::SchemaV2TrackingPlan, kOmitEmpty),
        field("schemaV2EventRequirements", &Flags::SchemaV2EventRequirements, kOmitEmpty),
        field("schemaV2Requeue", &Flags::SchemaV2Requeue, kOmitEmpty),
        field("schemaV2DryRun", &Flags::SchemaV2DryRun, kOmitEmpty),
        field("schemaV2Enabled", &Flags::SchemaV2Enabled, kOmitEmpty),
        field("schemaV2Transform", &Flags::SchemaV2Transform, kOmitEmpty),
        field("schemaRerender", &Flags::SchemaRerender, kOmitEmpty));
  }
};

struct Encrypted {
  std::string Ciphertext;
  wire::Map<std::string> Context;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("ciphertext", &Encrypted::Ciphertext), field("context", &Encrypted::Context));
  }
};

struct SchemaSettings {
  wire::Map<bool> Locks;
  wire::List<std::string> DisableRegex;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("locks", &SchemaSettings::Locks, kOmitEmpty),
                           field("disableRegex", &SchemaSettings::DisableRegex, kOmitEmpty));
  }
};

struct ActionQueryChoice {
  std::string ID;
  std::string Title;
  bool RequiresSource = false;
  std::string SourceID;
  std::string SourceType;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("id", &ActionQueryChoice::ID), field("title", &ActionQueryChoice::Title),
                           field("requires_source", &ActionQueryChoice::RequiresSource, kOmitEmpty),
                           field("source_id", &ActionQueryChoice::SourceID, kOmitEmpty),
                           field("source_type", &ActionQueryChoice::SourceType, kOmitEmpty));
  }
};

// One source connected to a workspace; ID is the project ID.
struct Project {
  std::string ID;
  std::optional<int64_t> Version;
  Time Created;
  std::string CreatedBy;
  std::optional<std::string> URL;
  std::string Slug;
  std::string WorkspaceID;
  Time LastSeen;
  wire::List<std::string> Collaborators;
  wire::List<std::string> ReadKeys;
  wire::List<std::string> WriteKeys;
  wire::List<std::string> Plan;
  std::string Timezone;
  uint64_t FailCount = 0;
  std::optional<db::Flags> Flags;
  std::optional<std::string> Name;
  std::optional<std::string> SourceID;
  std::optional<bool> Enabled;
  std::optional<int64_t> Frequency;
  nlohmann::json Settings;
  std::optional<db::AdvancedSync> AdvancedSync;
  wire::Map<Encrypted> EncryptedSettings;
  std::string VersionChannel;
  std::string VersionTag;
  std::optional<db::SchemaSettings> SchemaSettings;
  std::optional<ActionQueryChoice> ActionQuery;
  std::string ForwardingBlockedEventsTo;
  std::string ForwardingViolationsTo;
  wire::Map<std::string> Labels;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("id", &Project::ID), field("version", &Project::Version), field("created", &Project::Created),
        field("createdBy", &Project::CreatedBy), field("url", &Project::URL), field("slug", &Project::Slug),
        field("workspaceId", &Project::WorkspaceID), field("lastSeen", &Project::LastSeen),
        field("collaborators", &Project::Collaborators), field("readKeys", &Project::ReadKeys),
        field("writeKeys", &Project::WriteKeys), field("plan", &Project::Plan), field("timezone", &Project::Timezone),
        field("failCount", &Project::FailCount, kOmitEmpty), field("flags", &Project::Flags, kOmitEmpty),
        field("name", &Project::Name, kOmitEmpty), field("sourceId", &Project::SourceID, kOmitEmpty),
        field("enabled", &Project::Enabled, kOmitEmpty), field("batchFrequency", &Project::Frequency, kOmitEmpty),
        field("settings", &Project::Settings), field("advancedSync", &Project::AdvancedSync),
        field("encryptedSettings", &Project::EncryptedSettings, kOmitEmpty),
        field("versionChannel", &Project::VersionChannel, kOmitEmpty),
        field("versionTag", &Project::VersionTag, kOmitEmpty),
        field("schemaSettings", &Project::SchemaSettings, kOmitEmpty),
        field("action_query", &Project::ActionQuery, kOmitEmpty),
        field("forwardingBlockedEventsTo", &Project::ForwardingBlockedEventsTo, kOmitEmpty),
        field("forwardingViolationsTo", &Project::ForwardingViolationsTo, kOmitEmpty),
        field("labels", &Project::Labels));
  }
};

struct WorkspaceFlags {
  std::optional<bool> SchemaV2NewSources;
  std::optional<bool> SchemaV2DataQualityPackage;
  std::optional<bool> SchemaV2NewSourcesEventRequirements;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("schemaV2NewSources", &WorkspaceFlags::SchemaV2NewSources, kOmitEmpty),
        field("schemaV2DataQualityPackage", &WorkspaceFlags::SchemaV2DataQualityPackage, kOmitEmpty),
        field("schemaV2EventRequirements", &WorkspaceFlags::SchemaV2NewSourcesEventRequirements, kOmitEmpty));
  }
};

struct SSODomain {
  bool IsVerified = false;
  std::string Name;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("isVerified", &SSODomain::IsVerified), field("name", &SSODomain::Name));
  }
};

struct SSOSettings {
  wire::List<SSODomain> Domains;
  std::string DefaultAuth0ConnectionID;
  wire::List<std::string> Auth0ConnectionIds;
  bool IsForced = false;
  bool DisableAutoProvisioning = false;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("domains", &SSOSettings::Domains),
                           field("defaultAuth0ConnectionId", &SSOSettings::DefaultAuth0ConnectionID),
                           field("auth0ConnectionIds", &SSOSettings::Auth0ConnectionIds),
                           field("isForced", &SSOSettings::IsForced),
                           field("disableAutoProvisioning", &SSOSettings::DisableAutoProvisioning));
  }
};

// A customer workspace; Slug is what operators type.
struct Workspace {
  std::string ID;
  std::optional<int64_t> Version;
  Time Created;
  std::string Slug;
  std::string Name;
  nlohmann::json Salesforce;
  wire::List<std::string> Owners;
  wire::List<std::string> ReadOnlyMembers;
  nlohmann::json Features;
  wire::List<std::string> ReadKeys;
  wire::Map<std::string> Environment;
  std::optional<SSOSettings> SSO;
  wire::List<std::string> IDs;
  std::optional<WorkspaceFlags> Flags;
  std::string MetaProjectID;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("id", &Workspace::ID), field("version", &Workspace::Version), field("created", &Workspace::Created),
        field("slug", &Workspace::Slug), field("name", &Workspace::Name), field("salesforce", &Workspace::Salesforce),
        field("owners", &Workspace::Owners), field("readOnlyMembers", &Workspace::ReadOnlyMembers),
        field("features", &Workspace::Features), field("readKeys", &Workspace::ReadKeys),
        field("environment", &Workspace::Environment), field("sso", &Workspace::SSO), field("ids", &Workspace::IDs),
        field("flags", &Workspace::Flags, kOmitEmpty), field("metaProjectId", &Workspace::MetaProjectID, kOmitEmpty));
  }
};

struct SchemaValue {
  std::string Type;
  wire::List<nlohmann::json> Collections;  // each a map of text to any

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("type", &SchemaValue::Type), field("collections", &SchemaValue::Collections));
  }
};

struct TagValue {
  std::string Type;
  std::string Text;
  std::string Description;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("type", &TagValue::Type), field("text", &TagValue::Text),
                           field("description", &TagValue::Description));
  }
};

struct Connection {
  std::string SrcAlias;
  std::string SrcCollection;
  std::string SrcProperty;
  std::string DstCollection;
  std::string DstProperty;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("srcAlias", &Connection::SrcAlias), field("srcCollection", &Connection::SrcCollection),
                           field("srcProperty", &Connection::SrcProperty),
                           field("dstCollection", &Connection::DstCollection),
                           field("dstProperty", &Connection::DstProperty, kOmitEmpty));
  }
};

struct PublicInfo {
  nlohmann::json FeaturedData;
  wire::List<std::string> RequiredInfo;
  nlohmann::json Destinations;
  std::string Code;
  wire::List<std::string> UseCases;
  std::string Tagline;
  nlohmann::json Links;
  std::string Installation;
  bool Auth = false;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("featuredData", &PublicInfo::FeaturedData),
                           field("requiredInfo", &PublicInfo::RequiredInfo),
                           field("destinations", &PublicInfo::Destinations), field("code", &PublicInfo::Code),
                           field("useCases", &PublicInfo::UseCases), field("tagline", &PublicInfo::Tagline),
                           field("links", &PublicInfo::Links), field("installation", &PublicInfo::Installation),
                           field("auth", &PublicInfo::Auth));
  }
};

// One entry of the catalogue of source types.
struct Source {
  std::string ID;
  std::string Name;
  std::string Slug;
  Time CreatedAt;
  std::string Type;
  std::optional<std::string> Website;
  std::optional<int64_t> Frequency;
  std::string Description;
  wire::List<std::string> Categories;
  std::optional<std::string> Subtitle;
  nlohmann::json Auth;
  wire::List<SchemaValue> Schema;
  nlohmann::json Options;
  wire::Map<std::string> Logos;
  nlohmann::json Webhook;
  std::string Visibility;
  wire::List<TagValue> Tag;
  wire::Map<std::string> Environment;
  std::string Docs;
  std::string Github;
  std::optional<db::PublicInfo> PublicInfo;
  std::string Category;
  wire::List<std::string> Owners;
  wire::Map<bool> Features;
  wire::List<std::string> AllowedWorkspaceIDs;
  bool IsCloudEventSource = false;
  wire::List<Connection> Connections;
  wire::List<ActionQueryChoice> ActionQueryChoices;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(
        field("id", &Source::ID), field("name", &Source::Name), field("slug", &Source::Slug),
        field("createdAt", &Source::CreatedAt), field("type", &Source::Type), field("website", &Source::Website),
        field("frequency", &Source::Frequency), field("description", &Source::Description),
        field("categories", &Source::Categories), field("subtitle", &Source::Subtitle), field("auth", &Source::Auth),
        field("schema", &Source::Schema), field("options", &Source::Options), field("logos", &Source::Logos),
        field("webhook", &Source::Webhook), field("visibility", &Source::Visibility), field("tags", &Source::Tag),
        field("environment", &Source::Environment), field("docs", &Source::Docs), field("github", &Source::Github),
        field("publicInfo", &Source::PublicInfo), field("category", &Source::Category),
        field("owners", &Source::Owners), field("features", &Source::Features),
        field("allowed_workspace_ids", &Source::AllowedWorkspaceIDs),
        field("isCloudEventSource", &Source::IsCloudEventSource), field("connections", &Source::Connections),
        field("action_query_choices", &Source::ActionQueryChoices));
  }
};

}  // namespace qx::db
