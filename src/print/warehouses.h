// Words for warehouses: their kind and their display name.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/palette.h"

namespace qx::print {

// The kind slug coloured by kind: "redshift" red, "postgres" magenta,
// "bigquery" blue, "snowflake" cyan, "db2" green, "azuresqldb" and
// "azuresqldw" yellow. Any other slug (matched exactly, so "Redshift" too)
// is returned uncoloured (controls in caret form, as any outside text).
std::string WarehouseKind(const Palette& pal, std::string_view slug);

// The warehouse's display name, the text entry "name" of its free-form
// settings, in cyan. Settings that are null or not an object, a missing
// "name", or a "name" that is not text give "unnamed" in yellow.
std::string WarehouseName(const Palette& pal, const nlohmann::json& settings);

}  // namespace qx::print
