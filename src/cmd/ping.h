// `ping`: asks the ping service to test the connection to one warehouse.
#pragma once

#include <string>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

struct PingParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
};

// Pings the warehouse (picked from the workspace when only a slug is given)
// and writes "ping successful!" on success; a failed ping is the error, worded
// by the ping service.
Result<void> Ping(Runner& r, const PingParams& p);

}  // namespace qx::cmd
