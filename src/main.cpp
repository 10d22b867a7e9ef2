// quorvex: the operators' command-line client of the Doraredevi v2 pipeline.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"
#include "cmd/run_tree.h"
#include "cmd/wait_status.h"
#include "config/config.h"
#include "core/io.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  qx::IO io(std::cout, std::cerr, std::cin, colorEnabled());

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

  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = qx::cmd::runCommandLine(*tree.root, args, io);
  if (waits) waits->finish();
  return status;
}
