#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newHistoryCommand(Runner&) {
  auto c = std::make_unique<cli::Command>("history", "List recent syncs for a warehouse");
  c->setRun([](cli::Command&, const std::vector<std::string>&) -> Result<void> { return fail("not built yet"); });
  return c;
}

}  // namespace qx::cmd
