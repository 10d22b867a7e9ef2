// quorvex: the operators' command-line client of the Doraredevi v2 pipeline.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "cmd/root.h"
#include "cmd/run_tree.h"
#include "cmd/shared/wait_status.h"
#include "config/config.h"
#include "core/io.h"
#include "core/output.h"
#include "core/version.h"
#include "core/workers.h"
#include "print/sanitize.h"

namespace {

// Colours only on a terminal that can show them; the same choice holds for
// standard error.
bool colorEnabled() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string(term) == "dumb") return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor && *noColor) return false;
  return true;
}

// A reader that went away ends the program at once and without a word, as
// SIGPIPE ends a pipe writer; only a SIGPIPE that the program was started
// with ignored lets a write see EPIPE, and then the default comes back for it.
[[noreturn]] void endForGoneReader() {
  std::cerr.flush();
  std::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);
  std::_Exit(qx::cmd::kReaderGoneStatus);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Standard output goes through FdOutput, which keeps why a write failed
  // for the exit path (runCommandLine) to report.
  qx::FdOutput stdoutBuffer(STDOUT_FILENO);
  stdoutBuffer.setReaderGoneHandler(endForGoneReader);
  std::ostream out(&stdoutBuffer);
  // The build's version, before anything else: no configuration, no account
  // lookups (they come with building the command tree), no usage event. A
  // flag of no command, so no help lists it.
  if (args.size() == 1 && args[0] == "--version") {
    if (out << qx::versionLine() << '\n' << std::flush) return 0;
    std::cerr << "Error: unable to write the version to standard output\n";
    return 1;
  }
  qx::IO io(out, std::cerr, std::cin, colorEnabled());

  const qx::config::Config config = qx::config::load(qx::config::processEnvironment());
  // Checked before any call is made, start-up's STS lookups included.
  auto options = qx::cmd::serviceOptions(std::getenv("QUORVEX_TIMEOUT"));
  if (!options) {
    io.err(io.pal().red("Error: " + qx::print::caret(options.error().message)) + "\n");
    return 1;
  }
  auto tree = qx::cmd::buildTree(io, qx::cmd::connectServices(config, qx::aws::processEnv(), io, *options));
  // From here on (start-up's lookups have their own short budget), a call
  // kept waiting shows a status line on a terminal's standard error.
  // Never destroyed: a background refresh may still end a call while the
  // process exits.
  qx::cmd::WaitStatus* waits = qx::cmd::showLongWaits(STDERR_FILENO, config).release();

  const int status = qx::cmd::runCommandLine(*tree.root, args, io);
  if (waits) waits->finish();
  // Work the command stopped waiting for (a look-up whose answer no longer
  // matters) may still use the services' clients: the process ends here,
  // without taking them down under it.
  if (qx::abandonedWorkRunning() > 0) {
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}
