// The database service's records: warehouse connections (Setting), warehouse
// kinds (Database), projects, workspaces and the catalogue of source types.
//
// Commands change a warehouse or project by reading the whole record, changing
// named fields and writing it back, so every field is kept here, including
// those the program never interprets. Free-form members ("map text to any")
// are wire::JsonValue and go back exactly as read; maps and lists that the
// service may send as null are wire::Map / wire::List so that null stays null
// and {} stays {}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/time.h"
#include "wire/field.h"
#include "wire/value.h"

namespace qx::db {

// One table's vacuum override.
struct TableOverride {
  bool Disabled = false;
  std::string Command;

  static constexpr auto wireFields();  // in fields.h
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

  static constexpr auto wireFields();  // in fields.h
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

  static constexpr auto wireFields();  // in fields.h
};

// Per-project settings of a warehouse, keyed by project ID.
struct ProjectOverride {
  std::string SchemaName;
  bool Disabled = false;  // the project is not synced to this warehouse
  wire::Map<std::string> Environment;
  wire::JsonValue Experimental;
  wire::JsonValue Options;

  static constexpr auto wireFields();  // in fields.h
};

// Fixed sync times of day.
struct AdvancedSync {
  bool Enabled = false;
  wire::Map<bool> Times;  // keys are decimal hours of the day; true marks a sync hour
  std::string Timezone;

  static constexpr auto wireFields();  // in fields.h
};

struct QaInfo {
  Time LastRunTime;
  Time LastRunToTime;

  static constexpr auto wireFields();  // in fields.h
};

struct QA {
  bool Enabled = false;
  wire::Map<std::optional<QaInfo>> Tasks;  // entries may be null

  static constexpr auto wireFields();  // in fields.h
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
  wire::JsonValue Settings;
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

  static constexpr auto wireFields();  // in fields.h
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
  wire::JsonValue Options;
  wire::Map<std::string> Logos;
  int64_t WarehouseVersion = 0;

  static constexpr auto wireFields();  // in fields.h
};

// A project's feature flags.
struct Flags {
  bool NestedObjects = false;
  wire::JsonValue Javascript;
  std::optional<Time> SourceContextReset;
  bool Debug = false;
  std::optional<bool> SchemaV2TrackingPlan;
  std::optional<bool> SchemaV2EventRequirements;
  std::optional<bool> SchemaV2Requeue;
  std::optional<bool> SchemaV2DryRun;
  std::optional<bool> SchemaV2Enabled;
  std::optional<bool> SchemaV2Transform;
  std::optional<Time> SchemaRerender;

  static constexpr auto wireFields();  // in fields.h
};

struct Encrypted {
  std::string Ciphertext;
  wire::Map<std::string> Context;

  static constexpr auto wireFields();  // in fields.h
};

struct SchemaSettings {
  wire::Map<bool> Locks;
  wire::List<std::string> DisableRegex;

  static constexpr auto wireFields();  // in fields.h
};

struct ActionQueryChoice {
  std::string ID;
  std::string Title;
  bool RequiresSource = false;
  std::string SourceID;
  std::string SourceType;

  static constexpr auto wireFields();  // in fields.h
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
  wire::JsonValue Settings;
  std::optional<db::AdvancedSync> AdvancedSync;
  wire::Map<Encrypted> EncryptedSettings;
  std::string VersionChannel;
  std::string VersionTag;
  std::optional<db::SchemaSettings> SchemaSettings;
  std::optional<ActionQueryChoice> ActionQuery;
  std::string ForwardingBlockedEventsTo;
  std::string ForwardingViolationsTo;
  wire::Map<std::string> Labels;

  static constexpr auto wireFields();  // in fields.h
};

struct WorkspaceFlags {
  std::optional<bool> SchemaV2NewSources;
  std::optional<bool> SchemaV2DataQualityPackage;
  std::optional<bool> SchemaV2NewSourcesEventRequirements;

  static constexpr auto wireFields();  // in fields.h
};

struct SSODomain {
  bool IsVerified = false;
  std::string Name;

  static constexpr auto wireFields();  // in fields.h
};

struct SSOSettings {
  wire::List<SSODomain> Domains;
  std::string DefaultAuth0ConnectionID;
  wire::List<std::string> Auth0ConnectionIds;
  bool IsForced = false;
  bool DisableAutoProvisioning = false;

  static constexpr auto wireFields();  // in fields.h
};

// A customer workspace; Slug is what operators type.
struct Workspace {
  std::string ID;
  std::optional<int64_t> Version;
  Time Created;
  std::string Slug;
  std::string Name;
  wire::JsonValue Salesforce;
  wire::List<std::string> Owners;
  wire::List<std::string> ReadOnlyMembers;
  wire::JsonValue Features;
  wire::List<std::string> ReadKeys;
  wire::Map<std::string> Environment;
  std::optional<SSOSettings> SSO;
  wire::List<std::string> IDs;
  std::optional<WorkspaceFlags> Flags;
  std::string MetaProjectID;

  static constexpr auto wireFields();  // in fields.h
};

struct SchemaValue {
  std::string Type;
  wire::List<wire::JsonValue> Collections;  // each a map of text to any

  static constexpr auto wireFields();  // in fields.h
};

struct TagValue {
  std::string Type;
  std::string Text;
  std::string Description;

  static constexpr auto wireFields();  // in fields.h
};

struct Connection {
  std::string SrcAlias;
  std::string SrcCollection;
  std::string SrcProperty;
  std::string DstCollection;
  std::string DstProperty;

  static constexpr auto wireFields();  // in fields.h
};

struct PublicInfo {
  wire::JsonValue FeaturedData;
  wire::List<std::string> RequiredInfo;
  wire::JsonValue Destinations;
  std::string Code;
  wire::List<std::string> UseCases;
  std::string Tagline;
  wire::JsonValue Links;
  std::string Installation;
  bool Auth = false;

  static constexpr auto wireFields();  // in fields.h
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
  wire::JsonValue Auth;
  wire::List<SchemaValue> Schema;
  wire::JsonValue Options;
  wire::Map<std::string> Logos;
  wire::JsonValue Webhook;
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

  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::db
