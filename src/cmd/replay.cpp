#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newReplayCommand(Runner&) {
  auto c = std::make_unique<cli::Command>("replay", "Start a warehouse replay (aka: backfill)");
  c->setRun([](cli::Command&, const std::vector<std::string>&) -> Result<void> { return fail("not built yet"); });
  return c;
}

}  // namespace qx::cmd
