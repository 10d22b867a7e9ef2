#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newVersionCommand(Runner&) {
  auto c = std::make_unique<cli::Command>("version", "Version sets the pipeline and/or channel or a warehouse");
  c->setRun([](cli::Command&, const std::vector<std::string>&) -> Result<void> { return fail("not built yet"); });
  return c;
}

}  // namespace qx::cmd
