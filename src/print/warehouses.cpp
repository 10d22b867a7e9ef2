/*
 * Colours warehouse kinds by exact slug and reads a warehouse's name from its JSON settings,
 * passing outside text through caret().
 */
#include "print/warehouses.h"

#include <nlohmann/json.hpp>

#include "print/sanitize.h"

namespace qx::print {

std::string WarehouseKind(const Palette& pal, std::string_view slug) {
  if (slug == "redshift") return pal.red(slug);
  if (slug == "postgres") return pal.magenta(slug);
  if (slug == "bigquery") return pal.blue(slug);
  if (slug == "snowflake") return pal.cyan(slug);
  if (slug == "db2") return pal.green(slug);
  if (slug == "azuresqldb" || slug == "azuresqldw") return pal.yellow(slug);
  return caret(slug);
}

std::string WarehouseName(const Palette& pal, const nlohmann::json& settings) {
  // Settings that are not an object, have no name, or hold a non-string name all fall through to
  // "unnamed".
  if (settings.is_object()) {
    auto it = settings.find("name");
    // The name is escaped before it is coloured, so the palette's own sequences stay intact.
    if (it != settings.end() && it->is_string()) return pal.cyan(caret(it->get_ref<const std::string&>()));
  }
  return pal.yellow("unnamed");
}

}  // namespace qx::print
