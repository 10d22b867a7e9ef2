// `run`: asks the task runner for a sync of one warehouse, once per project.
#pragma once

#include <string>
#include <vector>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

struct RunParams {
  std::string WarehouseID;
  std::string WorkspaceSlug;
  std::vector<std::string> ProjectIDs;
  std::vector<std::string> Collections;
  std::string Group;
  bool OnlyEvents = false;
  bool OnlyObjects = false;
  std::string VersionChannel;
  std::string SchemaName;
  bool Debug = false;

  std::string LogLevel() const { return Debug ? "debug" : ""; }
};

// Requests a run for each project in turn and prints the command line that
// follows it. A project that already has a run going is reported and
// skipped; any other refusal ends the command.
Result<void> Run(Runner& r, RunParams p);

}  // namespace qx::cmd
