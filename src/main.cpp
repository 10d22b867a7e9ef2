// quorvex: the operators' command-line client of the Doraredevi v2 pipeline.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"
#include "cmd/run_tree.h"
#include "config/config.h"
#include "core/io.h"
#include "core/version.h"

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
  std::vector<std::string> args(argv + 1, argv + argc);
  // The build's version, before anything else: no configuration, no account
  // lookups (they come with building the command tree), no usage event. A
  // flag of no command, so no help lists it.
  if (args.size() == 1 && args[0] == "--version") {
    if (std::cout << qx::versionLine() << '\n' << std::flush) return 0;
    std::cerr << "Error: unable to write the version to standard output\n";
    return 1;
  }
  qx::IO io(std::cout, std::cerr, std::cin, colorEnabled());

  const qx::config::Config config = qx::config::load(qx::config::processEnvironment());
  auto tree = qx::cmd::buildTree(io, qx::cmd::connectServices(config, io));

  return qx::cmd::runCommandLine(*tree.root, args, io);
}
