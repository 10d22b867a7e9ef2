// The warehouse a root-level command works on: the given ID, or with only a
// workspace slug the operator's pick among that workspace's warehouses.
#pragma once

#include <string>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

// Fails with "unable to get warehouse" when the picker gives nothing, and
// with "Warehouse ID is required" when neither an ID nor a slug is given.
Result<std::string> chooseWarehouse(Runner& r, const std::string& warehouseID, const std::string& workspaceSlug);

}  // namespace qx::cmd
