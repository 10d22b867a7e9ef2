#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newSchemasCommand(Runner&) {
  return std::make_unique<cli::Command>("schemas", "Manage connector schemas");
}

}  // namespace qx::cmd
