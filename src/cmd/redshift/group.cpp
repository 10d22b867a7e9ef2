#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newRedshiftCommand(Runner&) {
  return std::make_unique<cli::Command>("redshift", "Tools for troubleshooting redshift warehouses");
}

}  // namespace qx::cmd
