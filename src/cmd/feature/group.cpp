#include "cmd/commands.h"

namespace qx::cmd {

std::unique_ptr<cli::Command> newFeatureCommand(Runner&) {
  return std::make_unique<cli::Command>("feature", "Toggle warehouse related features",
                                        "Enable or disable features on customer warehouses, specific to the v2 pipeline.");
}

}  // namespace qx::cmd
