// Running the command line on a built tree, the way the program's entry point
// does: the chosen command, then, on error, the error exit.
#pragma once

#include <string>
#include <vector>

#include "cmdline/command.h"
#include "core/io.h"

namespace qx::cmd {

// The status of a run whose output's reader went away (a shell's status for a
// command ended by SIGPIPE).
inline constexpr int kReaderGoneStatus = 141;

// Runs args on root. On success returns 0. On error writes, to io.err, "Error: "
// and the message in red, an empty line, and the root's usage text, and
// returns 1. An error with no message and an exit status of its own (see
// exitWith) only ends the program with that status. Output that could not
// be written (finishOutput) fails a command that succeeded; when its reader
// went away the run ends with kReaderGoneStatus and writes nothing. The
// message is shown with its control characters in caret form: it often
// carries a service's own text.
int runCommandLine(cmdline::Command& root, const std::vector<std::string>& args, IO& io);

}  // namespace qx::cmd
