// The schema service of the sandbox: collection schemas per project, source
// and collection, read with filters and changed per property or per
// collection.
#include <openssl/sha.h>

#include <fmt/format.h>

#include <algorithm>
#include <regex>

#include "aws/crypto.h"
#include "sandbox/world.h"

namespace qx::sandbox {
namespace {

// A missing key or a non-string value reads as empty, so a wrong type behaves like an absent
// field.
std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Entries that are not strings are skipped without error.
std::vector<std::string> texts(const Json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it != j.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Only a real JSON true counts; the string "true" or a missing key gives false.
bool flag(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The schema's identity: SHA-1 of project, source and collection written one
// after the other.
std::string hashID(const std::string& project, const std::string& source, const std::string& collection) {
  std::string all = project + source + collection;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(all.data()), all.size(), digest);
  return aws::hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Regular expressions the way the service matches them: anywhere in the name.
Result<std::optional<std::regex>> compile(const std::string& pattern) {
  // An empty pattern gives no regex, and search then accepts every name. A bad pattern becomes an
  // error that quotes it.
  if (pattern.empty()) return std::optional<std::regex>{};
  try {
    return std::optional<std::regex>{std::regex(pattern, std::regex::ECMAScript)};
  } catch (const std::regex_error& e) {
    return fail(fmt::format("error parsing regexp: {}: `{}`", e.what(), pattern));
  }
}

// regex_search matches anywhere, so "user" matches "app_users".
bool search(const std::optional<std::regex>& re, const std::string& s) { return !re || std::regex_search(s, *re); }

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

Result<OJson> World::schemasService(const std::string& method, const Json& params) {
  // Params that are not an object are rejected before any method runs.
  if (!params.is_object()) return fail("invalid params");
  if (method == "Get") return schemaGet(params);
  if (method == "Property") return schemaProperty(params);
  if (method == "Toggle") return schemaToggle(params);
  return fail("rpc: can't find method Schema." + method);
}

Result<OJson> World::schemaGet(const Json& p) {
  std::vector<std::string> projects = texts(p, "project_ids");
  // project_id is added to the project_ids list, and at least one of the two is required.
  if (!text(p, "project_id").empty()) projects.push_back(text(p, "project_id"));
  if (projects.empty()) return fail("expected at least one project id");
  auto collections = compile(text(p, "collection_regex"));
  if (!collections) return std::unexpected(collections.error());
  auto properties = compile(text(p, "property_regex"));
  if (!properties) return std::unexpected(properties.error());
  const std::string warehouseID = text(p, "warehouse_id"), source = text(p, "source"),
                    collection = text(p, "collection"), property = text(p, "property");
  const auto sources = texts(p, "sources"), collectionList = texts(p, "collections"),
             propertyList = texts(p, "properties");
  // This is true when any property filter is given. A regex counts only when its pattern is
  // non-empty.
  const bool propertyFilter = *properties || !property.empty() || !propertyList.empty();

  OJson out = OJson::array();
  for (const auto& s : schemas_) {
    // All filters must pass together. Schemas are assumed to hold warehouse_id and enabled,
    // because those are read with get.
    if (!contains(projects, text(s, "project_id"))) continue;
    // A schema without a warehouse is the project's default for every
    // warehouse.
    if (!warehouseID.empty() && !s["warehouse_id"].get<std::string>().empty() && s["warehouse_id"] != warehouseID)
      continue;
    if (!source.empty() && s["source"] != source) continue;
    if (!sources.empty() && !contains(sources, text(s, "source"))) continue;
    if (!collection.empty() && s["collection"] != collection) continue;
    if (!collectionList.empty() && !contains(collectionList, text(s, "collection"))) continue;
    if (!search(*collections, text(s, "collection"))) continue;
    if (flag(p, "only_enabled") && !s["enabled"].get<bool>()) continue;
    // Filtering works on a copy, so the stored schema keeps all of its properties.
    OJson schema = s;
    OJson props = OJson::object();
    if (!flag(p, "exclude_properties")) {
      for (const auto& [name, prop] : s["properties"].items()) {
        if (!search(*properties, name)) continue;
        if (!property.empty() && name != property) continue;
        if (!propertyList.empty() && !contains(propertyList, name)) continue;
        // Disabled properties are hidden unless all_properties is set.
        if (!flag(p, "all_properties") && !prop["enabled"].get<bool>()) continue;
        props[name] = prop;
      }
      // With a property filter, a schema left with no properties is dropped. With
      // exclude_properties, the schema is kept and its properties come back as an empty object.
      if (propertyFilter && props.empty()) continue;
    }
    schema["properties"] = props;
    out.push_back(schema);
  }
  return out;
}

Result<OJson> World::schemaProperty(const Json& p) {
  const std::string key = text(p, "key"), type = text(p, "type"), collectionID = text(p, "collection_id");
  if (key.empty()) return fail("Key: zero value");
  if (type.empty()) return fail("Type: zero value");
  auto seen = parseRFC3339(text(p, "last_seen_at"));
  // A last_seen_at that cannot be parsed, or is zero, is rejected the same way.
  if (!seen || seen->isZero()) return fail("LastSeenAt: zero value");
  const std::string project = text(p, "project_id"), source = text(p, "source"), collection = text(p, "collection");
  if (collectionID.empty() && (project.empty() || source.empty() || collection.empty()))
    return fail("specify either CollectionID or ProjectID + Source + Collection");
  // collection_id wins; otherwise the ID is worked out from project, source and collection, the
  // same way as for stored schemas below.
  const std::string id = collectionID.empty() ? hashID(project, source, collection) : collectionID;
  const std::string warehouseID = text(p, "warehouse_id");
  for (auto& s : schemas_) {
    if (hashID(text(s, "project_id"), text(s, "source"), text(s, "collection")) != id) continue;
    if (!warehouseID.empty() && !s["warehouse_id"].get<std::string>().empty() && s["warehouse_id"] != warehouseID)
      continue;
    auto& props = s["properties"];
    // Only an existing property is changed; an unknown key fails rather than being added. Only the
    // first matching schema is updated.
    if (!props.contains(key)) return fail("property not found");
    auto& prop = props[key];
    // A missing enabled flag disables the property.
    prop["enabled"] = flag(p, "enabled");
    prop["type"] = type;
    // value_received is only overwritten when the request gives one.
    if (!text(p, "value_received").empty()) prop["value_received"] = text(p, "value_received");
    prop["last_seen_at"] = seen->rfc3339Nano();
    s["updated_at"] = now_.rfc3339Nano();
    return OJson{{"success", true}};
  }
  return fail("not found");
}

Result<OJson> World::schemaToggle(const Json& p) {
  auto it = p.find("batch");
  // A missing, non-array or empty batch is rejected.
  if (it == p.end() || !it->is_array() || it->empty()) return fail("Batch: zero value");
  // Every entry is checked before any is applied.
  std::vector<std::pair<Json*, const Json*>> changes;
  for (const auto& t : *it) {
    if (!t.is_object()) return fail("Batch: invalid toggle");
    if (text(t, "project_id").empty()) return fail("Batch: ProjectID: zero value");
    if (text(t, "collection").empty()) return fail("Batch: Collection: zero value");
    const std::string warehouseID = text(t, "warehouse_id");
    bool found = false;
    for (auto& s : schemas_) {
      // One toggle may match several schemas, e.g. a default schema and a warehouse-specific one.
      // Every match is changed.
      if (s["project_id"] != text(t, "project_id") || s["collection"] != text(t, "collection")) continue;
      if (!warehouseID.empty() && !s["warehouse_id"].get<std::string>().empty() && s["warehouse_id"] != warehouseID)
        continue;
      changes.emplace_back(&s, &t);
      found = true;
    }
    // Any entry with no match fails the whole batch before anything changes. The pointers stay
    // valid because schemas_ is not resized between the two passes.
    if (!found) return fail(fmt::format("not found: {}::{}", text(t, "project_id"), text(t, "collection")));
  }
  for (auto& [s, t] : changes) {
    std::vector<std::string> names = texts(*t, "properties");
    // The properties list takes precedence; the single property field is used only when that list
    // is empty.
    if (names.empty() && !text(*t, "property").empty()) names.push_back(text(*t, "property"));
    const bool enabled = flag(*t, "enabled");
    // With no property names, the whole collection is toggled. Names missing from the schema are
    // skipped without error.
    if (names.empty()) {
      (*s)["enabled"] = enabled;
    } else {
      for (const auto& n : names)
        if ((*s)["properties"].contains(n)) (*s)["properties"][n]["enabled"] = enabled;
    }
    (*s)["updated_at"] = now_.rfc3339Nano();
  }
  return OJson{{"success", true}};
}

}  // namespace qx::sandbox
