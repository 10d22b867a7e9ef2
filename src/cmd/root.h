// The command tree: the root command, the six groups and the root-level commands.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cmd/runner.h"
#include "cmd/track.h"

namespace qx::cmd {

// Service access objects of the tree, in the order the groups are built:
// feature, objects, redshift, schemas, sync, qa, then the root-level commands.
enum DalSlot { kFeature, kObjects, kRedshift, kSchemas, kSync, kQA, kRoot, kDalCount };
using Dals = std::array<std::shared_ptr<dal::DAL>, kDalCount>;

struct Tree {
  std::unique_ptr<cli::Command> root;
  std::unique_ptr<RootParams> params;
  std::array<std::unique_ptr<Runner>, kDalCount> runners;
};

Tree buildTree(IO& io, Dals dals);

}  // namespace qx::cmd
