#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newQACommand(QA&) {
  return std::make_unique<cli::Command>("qa", "Manage QA runs");
}

}  // namespace qx::cmd
