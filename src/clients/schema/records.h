// Records of the schema service: one collection schema per project, source
// and collection that a warehouse sync loads, its properties (columns), the
// parameters of the service's methods and their results. They keep the
// service's JSON keys; every key is written, also when empty, except
// "renames" of a property.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "core/time.h"
#include "wire/field.h"

namespace qx::schema {

// The column type of a property; the service owns its values and the tool
// passes it through.
using FieldType = std::string;

// The service's not-found answer for a property.
inline constexpr std::string_view ErrPropertyNotFound = "property not found";

// SHA-1 of project, source and collection written one after the other with
// nothing between them, as 40 lower-case hexadecimal digits: the service's
// identity of a schema.
std::string HashID(std::string_view projectID, std::string_view source, std::string_view collection);

// One property (column) of a collection.
struct Property {
  bool Enabled = false;
  FieldType Type;
  std::string Renames;
  std::string ValueReceived;
  Time LastSeenAt;
  Time CreatedAt;
  bool needsUpdate = false;  // in memory only: marks a property for GetModifiedProperties

  static constexpr auto wireFields();  // in fields.h
};

// One collection of one project and source.
struct Schema {
  std::string ProjectID;
  std::string Source;
  std::string Collection;
  std::string WarehouseID;
  wire::Map<Property> Properties;
  bool Enabled = false;
  Time UpdatedAt;
  Time CreatedAt;

  static constexpr auto wireFields();  // in fields.h

  std::string HashID() const { return schema::HashID(ProjectID, Source, Collection); }
  // "project::source::collection", the way messages name a schema.
  std::string ID() const;

  // The property of that name, or none.
  std::optional<Property> GetProperty(std::string_view name) const;
  // Stores a copy of p under name.
  void SetProperty(std::string_view name, const Property& p);
  // Identity, warehouse, flag, update time and every property; the creation
  // time is not copied.
  Schema Copy() const;
  // Names of the properties whose needs-update mark is set, in name order.
  std::vector<std::string> GetModifiedProperties() const;
  // Clears the mark of each named property that exists.
  void CommitModifiedProperties(const std::vector<std::string>& names);
  // Nothing to write back on the client side.
  void Flush() {}
};

// An example value as the service keeps it: the value in its plain text
// form (a string as it is, a number in its shortest general form such as
// 1e+06, null as <nil>, a list as [a b], an object as map[k:v ...]), its
// first 20 bytes, zero bytes removed, invalid UTF-8 dropped, in canonical
// decomposition (NFD).
std::string ParseValue(const nlohmann::json& value);

// Filters of a schema read.
struct GetParams {
  std::string ProjectID;
  wire::List<std::string> ProjectIDs;
  std::string Source;
  wire::List<std::string> Sources;
  std::string Collection;
  wire::List<std::string> Collections;
  std::string CollectionRegex;
  std::string WarehouseID;
  bool OnlyEnabled = false;
  std::string Property;
  wire::List<std::string> Properties;
  std::string PropertyRegex;
  bool ExcludeProperties = false;
  bool AllProperties = false;

  static constexpr auto wireFields();  // in fields.h

  // "expected at least one project id" without ProjectID or ProjectIDs.
  Result<void> Validate() const;
};

using GetResult = std::vector<Schema>;

// The new state of one property. The collection is named either by
// CollectionID or by project, source and collection.
struct PropertyParams {
  std::string CollectionID;
  std::string ProjectID;
  std::string Source;
  std::string Collection;
  std::string WarehouseID;
  std::string Key;
  bool Enabled = false;
  std::string Type;
  std::string ValueReceived;
  Time LastSeenAt;

  static constexpr auto wireFields();  // in fields.h

  // CollectionID when set, else the HashID of project, source and collection.
  std::string HashID() const;
  // Key and Type set, LastSeenAt not the zero time, and the collection named.
  Result<void> Validate() const;
};

// The new state of one collection, or of named properties of it. It carries
// no source: the service finds the collection by project, collection and
// warehouse.
struct Toggle {
  std::string ProjectID;
  std::string Collection;
  std::string Property;
  wire::List<std::string> Properties;
  std::string WarehouseID;
  bool Enabled = false;

  static constexpr auto wireFields();  // in fields.h

  // Properties when it has any; else Property alone when set; else none.
  std::vector<std::string> GetProperties() const;
  // ProjectID and Collection set.
  Result<void> Validate() const;
};

struct ToggleParams {
  wire::List<Toggle> Batch;

  static constexpr auto wireFields();  // in fields.h

  // A non-empty batch whose toggles are each valid ("Batch: " before a
  // toggle's message).
  Result<void> Validate() const;
};

// Results of the changing methods. The tool never reads the flag: a call
// succeeded when the service returned no error.
struct SuccessResult {
  bool Success = false;
  static constexpr auto wireFields();  // in fields.h
};
using PropertyResult = SuccessResult;
using ToggleResult = SuccessResult;
using TypeResult = SuccessResult;
using CreateResult = SuccessResult;

// Records of the service's other methods, which the tool does not call.

struct CountParams {
  wire::List<std::string> ProjectIDs;
  static constexpr auto wireFields();  // in fields.h
  Result<void> Validate() const;
};

// Project ID -> number of schemas.
using CountResult = std::map<std::string, uint64_t>;

struct CreateParams {
  std::string ProjectID;
  std::string Source;
  std::string Collection;
  bool Enabled = false;

  static constexpr auto wireFields();  // in fields.h
  Result<void> Validate() const;
};

struct GetOrCreateParams {
  std::string ProjectID;
  std::string Collection;
  std::string WarehouseID;
  bool AllProperties = false;

  static constexpr auto wireFields();  // in fields.h
  Result<void> Validate() const;
};

struct GetPropertyParams {
  std::string CollectionID;
  std::string ProjectID;
  std::string Source;
  std::string Collection;
  std::string WarehouseID;
  std::string Key;

  static constexpr auto wireFields();  // in fields.h
  std::string HashID() const;
  Result<void> Validate() const;
};

// The property's fields at the same level as its collection ID and key.
struct GetPropertyResult {
  std::string CollectionID;
  std::string Key;
  Property Prop;

  static constexpr auto wireFields();  // in fields.h
};

struct TypeParams {
  std::string CollectionID;
  std::string ProjectID;
  std::string Source;
  std::string Collection;
  std::string Key;
  std::string Type;

  static constexpr auto wireFields();  // in fields.h
  std::string HashID() const;
  Result<void> Validate() const;
};

}  // namespace qx::schema
