// `run`: asks the task runner for a sync of one warehouse, once per project.
#pragma once

#include "cmd/shared/run_common.h"
#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

// The flags of `run`: the record it shares with `replay`.
using RunParams = SyncRequestParams;

// Requests a run for each project in turn and prints the command line that
// follows it. A project that already has a run going is reported and
// skipped; any other refusal ends the command.
Result<void> Run(Runner& r, RunParams p);

}  // namespace qx::cmd
