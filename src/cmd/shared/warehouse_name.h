// The display name of a warehouse record, for tables and reports.
#pragma once

#include <string>

#include "clients/database/records.h"
#include "core/palette.h"
#include "print/warehouses.h"

namespace qx::print {

// The text entry "name" of the warehouse's settings in cyan, or "unnamed" in
// yellow when there is none.
inline std::string WarehouseName(const Palette& pal, const db::Setting& warehouse) {
  return WarehouseName(pal, warehouse.Settings);
}

}  // namespace qx::print
