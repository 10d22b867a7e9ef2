// The field tables of the database records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/database/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::db {

// Each wireFields maps a JSON key to a member. The key string, not the member name, is what is
// read and written, so renaming a member leaves the keys as they are. The return type is deduced,
// so a file that encodes or decodes a record needs this definition in sight. Here only command
// carries kOmitEmpty.
constexpr auto TableOverride::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("disabled", &TableOverride::Disabled),
                         field("command", &TableOverride::Command, kOmitEmpty));
}

// The keys follow the members in camel case, except that UTCHour is keyed "utcHour" and LastRunARN
// "lastRunARN". Only command and tableOverrides carry kOmitEmpty.
constexpr auto Vacuum::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("enabled", &Vacuum::Enabled), field("interval", &Vacuum::Interval),
                         field("intervalCount", &Vacuum::IntervalCount), field("utcHour", &Vacuum::UTCHour),
                         field("timezone", &Vacuum::Timezone), field("lastRun", &Vacuum::LastRun),
                         field("lastRunARN", &Vacuum::LastRunARN), field("command", &Vacuum::Command, kOmitEmpty),
                         field("tableOverrides", &Vacuum::TableOverrides, kOmitEmpty));
}

// Every key here carries kOmitEmpty. The two redshift keys are snake case, unlike the rest, and
// changing their spelling changes the keys the service sees.
constexpr auto Options::wireFields() {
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

// The keys are the members' names in camel case, and none carries kOmitEmpty; the options key
// holds the member named Options.
constexpr auto ProjectOverride::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(
      field("schemaName", &ProjectOverride::SchemaName), field("disabled", &ProjectOverride::Disabled),
      field("environment", &ProjectOverride::Environment), field("experimental", &ProjectOverride::Experimental),
      field("options", &ProjectOverride::Options));
}

// enabled has no flag, while times and timezone carry kOmitEmpty.
constexpr auto AdvancedSync::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("enabled", &AdvancedSync::Enabled), field("times", &AdvancedSync::Times, kOmitEmpty),
                         field("timezone", &AdvancedSync::Timezone, kOmitEmpty));
}

// There are two keys and no flags; lastRunTime and lastRunToTime differ only by "To", so keep them
// apart when editing.
constexpr auto QaInfo::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("lastRunTime", &QaInfo::LastRunTime), field("lastRunToTime", &QaInfo::LastRunToTime));
}

// Both enabled and tasks carry kOmitEmpty.
constexpr auto QA::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("enabled", &QA::Enabled, kOmitEmpty), field("tasks", &QA::Tasks, kOmitEmpty));
}

// CreatedAt is keyed "created" while UpdatedAt keeps "updatedAt", so the keys follow no single
// pattern. ifUnmodifiedSince is listed as a field, so it travels inside the record whichever call
// sends it. Only failCount, options, advancedSync, qa, versionChannel, versionTag and
// audienceApiKeys carry kOmitEmpty.
constexpr auto Setting::wireFields() {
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

// No field carries kOmitEmpty, and unlike Setting, CreatedAt is keyed "createdAt" here.
constexpr auto Database::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("id", &Database::ID), field("name", &Database::Name), field("slug", &Database::Slug),
                         field("createdAt", &Database::CreatedAt), field("description", &Database::Description),
                         field("frequency", &Database::Frequency), field("public", &Database::Public),
                         field("options", &Database::Options), field("logos", &Database::Logos),
                         field("warehouseVersion", &Database::WarehouseVersion));
}

// All eleven keys carry kOmitEmpty.
constexpr auto Flags::wireFields() {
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

// ciphertext and context carry no flags.
constexpr auto Encrypted::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ciphertext", &Encrypted::Ciphertext), field("context", &Encrypted::Context));
}

// Both locks and disableRegex carry kOmitEmpty.
constexpr auto SchemaSettings::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("locks", &SchemaSettings::Locks, kOmitEmpty),
                         field("disableRegex", &SchemaSettings::DisableRegex, kOmitEmpty));
}

// The keys mix camel case (id, title) with snake case (requires_source, source_id, source_type);
// only the three snake-case keys carry kOmitEmpty.
constexpr auto ActionQueryChoice::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("id", &ActionQueryChoice::ID), field("title", &ActionQueryChoice::Title),
                         field("requires_source", &ActionQueryChoice::RequiresSource, kOmitEmpty),
                         field("source_id", &ActionQueryChoice::SourceID, kOmitEmpty),
                         field("source_type", &ActionQueryChoice::SourceType, kOmitEmpty));
}

// Frequency is keyed "batchFrequency" and ActionQuery "action_query"; the other keys are the
// members' names in camel case. The fields before failCount carry no flag, and from failCount on
// every field carries kOmitEmpty except settings, advancedSync and labels.
constexpr auto Project::wireFields() {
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

// The member SchemaV2NewSourcesEventRequirements is keyed "schemaV2EventRequirements", the same
// key Flags uses for its own member. All three keys carry kOmitEmpty.
constexpr auto WorkspaceFlags::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(
      field("schemaV2NewSources", &WorkspaceFlags::SchemaV2NewSources, kOmitEmpty),
      field("schemaV2DataQualityPackage", &WorkspaceFlags::SchemaV2DataQualityPackage, kOmitEmpty),
      field("schemaV2EventRequirements", &WorkspaceFlags::SchemaV2NewSourcesEventRequirements, kOmitEmpty));
}

// isVerified and name carry no flags.
constexpr auto SSODomain::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("isVerified", &SSODomain::IsVerified), field("name", &SSODomain::Name));
}

// The ID members are keyed with "Id" ("defaultAuth0ConnectionId"), and no field carries
// kOmitEmpty.
constexpr auto SSOSettings::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("domains", &SSOSettings::Domains),
                         field("defaultAuth0ConnectionId", &SSOSettings::DefaultAuth0ConnectionID),
                         field("auth0ConnectionIds", &SSOSettings::Auth0ConnectionIds),
                         field("isForced", &SSOSettings::IsForced),
                         field("disableAutoProvisioning", &SSOSettings::DisableAutoProvisioning));
}

// Only flags and metaProjectId carry kOmitEmpty. IDs is keyed "ids" and SSO "sso".
constexpr auto Workspace::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(
      field("id", &Workspace::ID), field("version", &Workspace::Version), field("created", &Workspace::Created),
      field("slug", &Workspace::Slug), field("name", &Workspace::Name), field("salesforce", &Workspace::Salesforce),
      field("owners", &Workspace::Owners), field("readOnlyMembers", &Workspace::ReadOnlyMembers),
      field("features", &Workspace::Features), field("readKeys", &Workspace::ReadKeys),
      field("environment", &Workspace::Environment), field("sso", &Workspace::SSO), field("ids", &Workspace::IDs),
      field("flags", &Workspace::Flags, kOmitEmpty), field("metaProjectId", &Workspace::MetaProjectID, kOmitEmpty));
}

// type and collections carry no flags.
constexpr auto SchemaValue::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("type", &SchemaValue::Type), field("collections", &SchemaValue::Collections));
}

// type, text and description carry no flags.
constexpr auto TagValue::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("type", &TagValue::Type), field("text", &TagValue::Text),
                         field("description", &TagValue::Description));
}

// Only dstProperty carries kOmitEmpty; the src keys keep the "src" prefix of their members.
constexpr auto Connection::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("srcAlias", &Connection::SrcAlias), field("srcCollection", &Connection::SrcCollection),
                         field("srcProperty", &Connection::SrcProperty),
                         field("dstCollection", &Connection::DstCollection),
                         field("dstProperty", &Connection::DstProperty, kOmitEmpty));
}

// None of the nine keys carries kOmitEmpty.
constexpr auto PublicInfo::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("featuredData", &PublicInfo::FeaturedData),
                         field("requiredInfo", &PublicInfo::RequiredInfo),
                         field("destinations", &PublicInfo::Destinations), field("code", &PublicInfo::Code),
                         field("useCases", &PublicInfo::UseCases), field("tagline", &PublicInfo::Tagline),
                         field("links", &PublicInfo::Links), field("installation", &PublicInfo::Installation),
                         field("auth", &PublicInfo::Auth));
}

// No field carries kOmitEmpty. Tag is keyed "tags", in the plural, while AllowedWorkspaceIDs and
// ActionQueryChoices use snake-case keys.
constexpr auto Source::wireFields() {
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

}  // namespace qx::db

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_DATABASE(X) \
  X(qx::db::TableOverride) \
  X(qx::db::Vacuum) \
  X(qx::db::Options) \
  X(qx::db::ProjectOverride) \
  X(qx::db::AdvancedSync) \
  X(qx::db::QaInfo) \
  X(qx::db::QA) \
  X(qx::db::Setting) \
  X(qx::db::Database) \
  X(qx::db::Flags) \
  X(qx::db::Encrypted) \
  X(qx::db::SchemaSettings) \
  X(qx::db::ActionQueryChoice) \
  X(qx::db::Project) \
  X(qx::db::WorkspaceFlags) \
  X(qx::db::SSODomain) \
  X(qx::db::SSOSettings) \
  X(qx::db::Workspace) \
  X(qx::db::SchemaValue) \
  X(qx::db::TagValue) \
  X(qx::db::Connection) \
  X(qx::db::PublicInfo) \
  X(qx::db::Source)
// Every file that includes this header applies the record list with QX_WIRE_EXTERN_RECORD, while
// client.cpp applies the same list with QX_WIRE_RECORD. A new record therefore needs both its
// wireFields above and an entry in the list for client.cpp to build its tables.
QX_WIRE_RECORDS_DATABASE(QX_WIRE_EXTERN_RECORD)
