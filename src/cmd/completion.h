// `completion`: prints a shell completion script for bash, zsh or fish. The
// scripts are generated from the command tree itself, so every command,
// subcommand and flag the program knows is completed and none that it
// doesn't. The command is hidden from help listings.
#pragma once

#include <string>

#include "cmdline/command.h"
#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

struct CompletionParams {
  std::string Shell;  // "bash", "zsh" or "fish"
};

// The completion script of the tree under root for one shell; hidden
// commands and hidden flags are left out.
std::string bashCompletion(cmdline::Command& root);
std::string zshCompletion(cmdline::Command& root);
std::string fishCompletion(cmdline::Command& root);

// Writes the script for p.Shell to standard output; another shell name is an
// error naming the shells it knows.
Result<void> completion(Runner& r, cmdline::Command& root, const CompletionParams& p);

std::unique_ptr<cmdline::Command> newCompletionCommand(Runner& r, cmdline::Command& root);

}  // namespace qx::cmd
