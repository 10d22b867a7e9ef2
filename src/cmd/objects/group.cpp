#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newObjectsCommand(Runner&) {
  return std::make_unique<cli::Command>("objects", "Manage data in the objects pipeline");
}

}  // namespace qx::cmd
