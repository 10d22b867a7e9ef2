#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newInfoCommand(Runner&) {
  auto c = std::make_unique<cli::Command>("info", "Print high-level information about a warehouse");
  c->setRun([](cli::Command&, const std::vector<std::string>&) -> Result<void> { return fail("not built yet"); });
  return c;
}

}  // namespace qx::cmd
