// Constructors of every command of the tree. Each builds its command, binds
// its flags to a parameter record and sets its operation on the given runner.
#pragma once

#include <memory>

#include "cmdline/command.h"
#include "cmd/runner.h"

namespace qx::cmd {

// Root-level commands.
std::unique_ptr<cmdline::Command> newPingCommand(Runner& r);
std::unique_ptr<cmdline::Command> newVersionCommand(Runner& r);
std::unique_ptr<cmdline::Command> newInfoCommand(Runner& r);
std::unique_ptr<cmdline::Command> newRunCommand(Runner& r);
std::unique_ptr<cmdline::Command> newReplayCommand(Runner& r);
std::unique_ptr<cmdline::Command> newRunningCommand(Runner& r);
std::unique_ptr<cmdline::Command> newHistoryCommand(Runner& r);
std::unique_ptr<cmdline::Command> newStopTaskCommand(Runner& r);
std::unique_ptr<cmdline::Command> newCliCommand(Runner& r);

// Command groups, each with its own runner.
std::unique_ptr<cmdline::Command> newFeatureCommand(Runner& r);
std::unique_ptr<cmdline::Command> newObjectsCommand(Runner& r);
std::unique_ptr<cmdline::Command> newRedshiftCommand(Runner& r);
std::unique_ptr<cmdline::Command> newSchemasCommand(Runner& r);
std::unique_ptr<cmdline::Command> newSyncCommand(Runner& r);
std::unique_ptr<cmdline::Command> newQACommand(QA& r);

}  // namespace qx::cmd
