/*
 * Implements the schema records' behaviour: the SHA-1 identity of a schema, property lookup,
 * storage and change marks on a Schema, the text form ParseValue gives an example value, and each
 * parameter record's Validate and HashID. The Validate methods share two helpers, required and
 * collectionNamed, and each returns the first failure it meets. Change marks are handled in two
 * steps: GetModifiedProperties lists the marked properties, and CommitModifiedProperties clears
 * the marks of the names it is handed, so a caller can take the list, write those properties out,
 * then commit that same list.
 */
#include "clients/schema/records.h"

#include <nlohmann/json.hpp>

#include "core/libcrypto.h"

#include <utf8proc.h>

#include <cstdlib>

#include <fmt/format.h>

#include "print/numbers.h"

namespace qx::schema {
namespace {

// Turns a missing-value test into the error "<name>: zero value", e.g. "Key: zero value" for an
// empty Key; an empty Result means the value is present.
Result<void> required(std::string_view name, bool missing) {
  if (missing) return fail(fmt::format("{}: zero value", name));
  return {};
}

// The service's rule for naming a collection in a property-level call.
Result<void> collectionNamed(std::string_view collectionID, std::string_view projectID, std::string_view source,
                             std::string_view collection) {
  // CollectionID alone is enough, and the other three are then not looked at; otherwise all three
  // must be set, so ProjectID plus Source without Collection fails.
  if (!collectionID.empty() || (!projectID.empty() && !source.empty() && !collection.empty())) return {};
  return fail("specify either CollectionID or ProjectID + Source + Collection");
}

// A value as text: a string as it is, numbers in their shortest general form
// (1e+06), true/false, null as <nil>, lists as [a b] and objects as
// map[k:v ...] with sorted keys.
std::string plainText(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  // Every number, integer or not, goes through double and formatFloatG, so 1000000 prints as
  // 1e+06.
  switch (v.type()) {
    case T::string: return v.get<std::string>();
    case T::boolean: return v.get<bool>() ? "true" : "false";
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float: return print::formatFloatG(v.get<double>());
    case T::array: {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + plainText(v[i]);
      return out + "]";
    }
    // Keys come out sorted because nlohmann::json keeps an object in an ordered map; nested values
    // are rendered by this same function.
    case T::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        out += (first ? "" : " ") + key + ":" + plainText(item);
        first = false;
      }
      return out + "]";
    }
    // Null, and any other kind such as binary or discarded, prints as <nil>.
    default: return "<nil>";
  }
}

// CollectionID is returned as given, without checking that it has the form of a hash.
std::string hashOrID(std::string_view collectionID, std::string_view projectID, std::string_view source,
                     std::string_view collection) {
  if (!collectionID.empty()) return std::string(collectionID);
  return HashID(projectID, source, collection);
}

}  // namespace

std::string HashID(std::string_view projectID, std::string_view source, std::string_view collection) {
  // EVP_MAX_MD_SIZE fits any digest; len receives the size actually written, 20 for SHA-1.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string identity;
  identity.reserve(projectID.size() + source.size() + collection.size());
  identity.append(projectID).append(source).append(collection);
  const auto& crypto = libcrypto();
  crypto.digest(identity.data(), identity.size(), digest, &len, crypto.sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  // Each byte becomes two digits, high nibble first: 0xA3 gives "a3", so 20 bytes give 40
  // characters.
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string Schema::ID() const { return fmt::format("{}::{}::{}", ProjectID, Source, Collection); }

// The optional holds a copy, so changes to it, needsUpdate included, reach the schema only through
// SetProperty.
std::optional<Property> Schema::GetProperty(std::string_view name) const {
  if (!Properties) return std::nullopt;
  auto it = Properties->find(std::string(name));
  if (it == Properties->end()) return std::nullopt;
  return it->second;
}

void Schema::SetProperty(std::string_view name, const Property& p) {
  // An unset map is created empty on the first store; insert_or_assign replaces any property
  // already under that name.
  if (!Properties) Properties.emplace();
  Properties->insert_or_assign(std::string(name), p);
}

Schema Schema::Copy() const {
  Schema c;
  c.ProjectID = ProjectID;
  c.Source = Source;
  c.Collection = Collection;
  c.WarehouseID = WarehouseID;
  c.Enabled = Enabled;
  c.UpdatedAt = UpdatedAt;
  // An unset map stays unset in the copy rather than becoming empty; copied properties keep their
  // needsUpdate marks.
  if (Properties) c.Properties = *Properties;
  return c;
}

std::vector<std::string> Schema::GetModifiedProperties() const {
  std::vector<std::string> out;
  if (!Properties) return out;
  // The map is ordered by name, so the names come out in name order.
  for (const auto& [name, p] : *Properties)
    if (p.needsUpdate) out.push_back(name);
  return out;
}

void Schema::CommitModifiedProperties(const std::vector<std::string>& names) {
  if (!Properties) return;
  for (const auto& name : names)
    if (auto it = Properties->find(name); it != Properties->end()) it->second.needsUpdate = false;
}

std::string ParseValue(const nlohmann::json& value) {
  const std::string whole = plainText(value);
  // The cut comes first, so a multi-byte character split by it is dropped by the UTF-8 pass below:
  // 19 ASCII bytes followed by "é" (two bytes) keep only the 19.
  const std::string_view text = std::string_view(whole).substr(0, 20);
  std::string noZero;
  // Zero bytes go before normalisation because utf8proc_NFD reads a zero-terminated string and
  // would stop at the first one.
  for (char c : text)
    if (c != '\0') noZero += c;
  // Invalid bytes are dropped one by one; every valid sequence is kept.
  std::string valid;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(noZero.data());
  for (size_t i = 0; i < noZero.size();) {
    utf8proc_int32_t cp;
    const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(noZero.size() - i), &cp);
    // utf8proc_iterate returns a negative code for an invalid or truncated sequence; stepping one
    // byte lets the scan pick up again at the next lead byte.
    if (n <= 0) {
      ++i;
      continue;
    }
    valid.append(noZero, i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
  }
  utf8proc_uint8_t* nfd = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(valid.c_str()));
  // On a null result the valid but unnormalised text is returned.
  if (!nfd) return valid;
  std::string out(reinterpret_cast<const char*>(nfd));
  // The buffer is allocated by utf8proc with malloc, so it is released with free once copied.
  std::free(nfd);
  return out;
}

Result<void> GetParams::Validate() const {
  // An empty ProjectIDs list counts as missing, the same as an unset one.
  if (ProjectID.empty() && (!ProjectIDs || ProjectIDs->empty())) return fail("expected at least one project id");
  return {};
}

std::string PropertyParams::HashID() const { return hashOrID(CollectionID, ProjectID, Source, Collection); }

Result<void> PropertyParams::Validate() const {
  // Checks run in this order and the first failure is returned, so a call missing both Key and
  // Type reports only Key.
  if (auto r = required("Key", Key.empty()); !r) return r;
  if (auto r = required("Type", Type.empty()); !r) return r;
  if (auto r = required("LastSeenAt", LastSeenAt.isZero()); !r) return r;
  return collectionNamed(CollectionID, ProjectID, Source, Collection);
}

std::vector<std::string> Toggle::GetProperties() const {
  if (Properties && !Properties->empty()) return *Properties;
  if (!Property.empty()) return {Property};
  return {};
}

Result<void> Toggle::Validate() const {
  if (auto r = required("ProjectID", ProjectID.empty()); !r) return r;
  return required("Collection", Collection.empty());
}

Result<void> ToggleParams::Validate() const {
  // An unset and an empty batch both give "Batch: zero value".
  if (!Batch || Batch->empty()) return required("Batch", true);
  // Stops at the first invalid toggle; the toggles after it are not checked.
  for (const auto& t : *Batch)
    if (auto r = t.Validate(); !r) return failWrap("Batch", r.error());
  return {};
}

Result<void> CountParams::Validate() const {
  if (!ProjectIDs || ProjectIDs->empty()) return fail("expected at least one project id");
  return {};
}

Result<void> CreateParams::Validate() const {
  // Enabled is not checked, since false is a valid state.
  if (auto r = required("ProjectID", ProjectID.empty()); !r) return r;
  if (auto r = required("Source", Source.empty()); !r) return r;
  return required("Collection", Collection.empty());
}

Result<void> GetOrCreateParams::Validate() const {
  // Unlike CreateParams, no Source is required.
  if (auto r = required("ProjectID", ProjectID.empty()); !r) return r;
  return required("Collection", Collection.empty());
}

std::string GetPropertyParams::HashID() const { return hashOrID(CollectionID, ProjectID, Source, Collection); }

Result<void> GetPropertyParams::Validate() const {
  if (auto r = required("Key", Key.empty()); !r) return r;
  // Only Key and the collection are required; WarehouseID is not checked.
  return collectionNamed(CollectionID, ProjectID, Source, Collection);
}

std::string TypeParams::HashID() const { return hashOrID(CollectionID, ProjectID, Source, Collection); }

Result<void> TypeParams::Validate() const {
  if (auto r = required("Key", Key.empty()); !r) return r;
  if (auto r = required("Type", Type.empty()); !r) return r;
  return collectionNamed(CollectionID, ProjectID, Source, Collection);
}

}  // namespace qx::schema
