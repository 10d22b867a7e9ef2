// The field tables of the schema records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/schema/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::schema {

// The element record of Schema's "properties". Only "renames" carries kOmitEmpty; every other key
// has no flags.
constexpr auto Property::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("enabled", &Property::Enabled), field("type", &Property::Type),
                         field("renames", &Property::Renames, kOmitEmpty),
                         field("value_received", &Property::ValueReceived),
                         field("last_seen_at", &Property::LastSeenAt), field("created_at", &Property::CreatedAt));
}

constexpr auto Schema::wireFields() {
  using namespace qx::wire;
  // Keys are snake_case, and "properties" holds Property records coded by the table above.
  return std::make_tuple(field("project_id", &Schema::ProjectID), field("source", &Schema::Source),
                         field("collection", &Schema::Collection), field("warehouse_id", &Schema::WarehouseID),
                         field("properties", &Schema::Properties), field("enabled", &Schema::Enabled),
                         field("updated_at", &Schema::UpdatedAt), field("created_at", &Schema::CreatedAt));
}

constexpr auto GetParams::wireFields() {
  using namespace qx::wire;
  // Singular and plural filter keys sit side by side, such as project_id with project_ids and
  // property with properties. None of them carries kOmitEmpty.
  return std::make_tuple(
      field("project_id", &GetParams::ProjectID), field("project_ids", &GetParams::ProjectIDs),
      field("source", &GetParams::Source), field("sources", &GetParams::Sources),
      field("collection", &GetParams::Collection), field("collections", &GetParams::Collections),
      field("collection_regex", &GetParams::CollectionRegex), field("warehouse_id", &GetParams::WarehouseID),
      field("only_enabled", &GetParams::OnlyEnabled), field("property", &GetParams::Property),
      field("properties", &GetParams::Properties), field("property_regex", &GetParams::PropertyRegex),
      field("exclude_properties", &GetParams::ExcludeProperties),
      field("all_properties", &GetParams::AllProperties));
}

constexpr auto PropertyParams::wireFields() {
  using namespace qx::wire;
  // The record propertyEach encodes once per change. It carries collection_id together with the
  // project, source, collection and warehouse keys, and the property's key, state and timestamps.
  return std::make_tuple(
      field("collection_id", &PropertyParams::CollectionID), field("project_id", &PropertyParams::ProjectID),
      field("source", &PropertyParams::Source), field("collection", &PropertyParams::Collection),
      field("warehouse_id", &PropertyParams::WarehouseID), field("key", &PropertyParams::Key),
      field("enabled", &PropertyParams::Enabled), field("type", &PropertyParams::Type),
      field("value_received", &PropertyParams::ValueReceived), field("last_seen_at", &PropertyParams::LastSeenAt));
}

constexpr auto Toggle::wireFields() {
  using namespace qx::wire;
  // One element of ToggleParams' "batch". It names either a single property or a list of them,
  // with the enabled state to set.
  return std::make_tuple(field("project_id", &Toggle::ProjectID), field("collection", &Toggle::Collection),
                         field("property", &Toggle::Property), field("properties", &Toggle::Properties),
                         field("warehouse_id", &Toggle::WarehouseID), field("enabled", &Toggle::Enabled));
}

// The whole Toggle request is one "batch" key holding the list of Toggle records.
constexpr auto ToggleParams::wireFields() { return std::make_tuple(wire::field("batch", &ToggleParams::Batch)); }

// A single "success" flag; no other key is read for this record.
constexpr auto SuccessResult::wireFields() { return std::make_tuple(wire::field("success", &SuccessResult::Success)); }

// Count takes only a list of project IDs.
constexpr auto CountParams::wireFields() { return std::make_tuple(wire::field("project_ids", &CountParams::ProjectIDs)); }

constexpr auto CreateParams::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("project_id", &CreateParams::ProjectID), field("source", &CreateParams::Source),
                         field("collection", &CreateParams::Collection), field("enabled", &CreateParams::Enabled));
}

constexpr auto GetOrCreateParams::wireFields() {
  using namespace qx::wire;
  // Unlike GetParams, this record has no source key, and "all_properties" is sent with the
  // collection it names.
  return std::make_tuple(field("project_id", &GetOrCreateParams::ProjectID),
                         field("collection", &GetOrCreateParams::Collection),
                         field("warehouse_id", &GetOrCreateParams::WarehouseID),
                         field("all_properties", &GetOrCreateParams::AllProperties));
}

constexpr auto GetPropertyParams::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("collection_id", &GetPropertyParams::CollectionID),
                         field("project_id", &GetPropertyParams::ProjectID),
                         field("source", &GetPropertyParams::Source),
                         field("collection", &GetPropertyParams::Collection),
                         field("warehouse_id", &GetPropertyParams::WarehouseID),
                         field("key", &GetPropertyParams::Key));
}

constexpr auto GetPropertyResult::wireFields() {
  using namespace qx::wire;
  // embed takes no key, so Prop's members are coded in this same object beside collection_id and
  // key rather than under a key of their own.
  return std::make_tuple(field("collection_id", &GetPropertyResult::CollectionID),
                         field("key", &GetPropertyResult::Key), embed(&GetPropertyResult::Prop));
}

constexpr auto TypeParams::wireFields() {
  using namespace qx::wire;
  // Names the property by collection_id, or by project, source and collection, plus its key,
  // together with the type to set.
  return std::make_tuple(field("collection_id", &TypeParams::CollectionID),
                         field("project_id", &TypeParams::ProjectID), field("source", &TypeParams::Source),
                         field("collection", &TypeParams::Collection), field("key", &TypeParams::Key),
                         field("type", &TypeParams::Type));
}

}  // namespace qx::schema

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_SCHEMA(X) \
  X(qx::schema::Property) \
  X(qx::schema::Schema) \
  X(qx::schema::GetParams) \
  X(qx::schema::PropertyParams) \
  X(qx::schema::Toggle) \
  X(qx::schema::ToggleParams) \
  X(qx::schema::SuccessResult) \
  X(qx::schema::CountParams) \
  X(qx::schema::CreateParams) \
  X(qx::schema::GetOrCreateParams) \
  X(qx::schema::GetPropertyParams) \
  X(qx::schema::GetPropertyResult) \
  X(qx::schema::TypeParams)
// One list drives both these extern declarations and the single definitions that client.cpp builds
// with QX_WIRE_RECORD. A record added to the list gets both.
QX_WIRE_RECORDS_SCHEMA(QX_WIRE_EXTERN_RECORD)
