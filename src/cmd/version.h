// `version`: moves a warehouse to another connector pipeline version and/or
// version channel.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

struct VersionParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  std::string Channel;
  int64_t Pipeline = 0;
};

// Reads the warehouse, sets the pipeline version and/or channel given, and
// writes the whole record back.
Result<void> Version(Runner& r, const VersionParams& p);

}  // namespace qx::cmd
