// Constructors of every command of the tree. Each builds its command, binds
// its flags to a parameter record and sets its operation on the given runner.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/runner.h"

namespace qx::cmd {

// Root-level commands.
std::unique_ptr<cli::Command> newPingCommand(Runner& r);
std::unique_ptr<cli::Command> newVersionCommand(Runner& r);
std::unique_ptr<cli::Command> newInfoCommand(Runner& r);
std::unique_ptr<cli::Command> newRunCommand(Runner& r);
std::unique_ptr<cli::Command> newReplayCommand(Runner& r);
std::unique_ptr<cli::Command> newRunningCommand(Runner& r);
std::unique_ptr<cli::Command> newHistoryCommand(Runner& r);
std::unique_ptr<cli::Command> newStopTaskCommand(Runner& r);
std::unique_ptr<cli::Command> newCliCommand(Runner& r);

// Command groups, each with its own runner.
std::unique_ptr<cli::Command> newFeatureCommand(Runner& r);
std::unique_ptr<cli::Command> newObjectsCommand(Runner& r);
std::unique_ptr<cli::Command> newRedshiftCommand(Runner& r);
std::unique_ptr<cli::Command> newSchemasCommand(Runner& r);
std::unique_ptr<cli::Command> newSyncCommand(Runner& r);
std::unique_ptr<cli::Command> newQACommand(QA& r);

}  // namespace qx::cmd
