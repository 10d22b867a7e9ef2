// The command tree: the root command, the six groups and the root-level commands.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "cmdline/command.h"
#include "cmd/runner.h"
#include "cmd/shared/track.h"
#include "config/config.h"
#include "dal/dal.h"

namespace qx::cmd {

// Service access objects of the tree, in the order the groups are built:
// feature, objects, redshift, schemas, sync, qa, then the root-level commands.
enum DalSlot { kFeature, kObjects, kRedshift, kSchemas, kSync, kQA, kRoot, kDalCount };
using Dals = std::array<std::shared_ptr<dal::DAL>, kDalCount>;

struct Tree {
  std::unique_ptr<cmdline::Command> root;
  std::unique_ptr<RootParams> params;
  std::array<std::unique_ptr<Runner>, kDalCount> runners;
};

Tree buildTree(IO& io, Dals dals);

// The tree's service access objects, built at the same time
// (dal::fromConfigAll). Each failed account lookup writes, as it fails,
// "failed to determine AWS account ID from STS credentials" in yellow and a
// line break to io.err. The first form uses the process environment and the
// usual options.
Dals connectServices(const config::Config& config, IO& io);
// QUORVEX_TIMEOUT: how long the whole exchange of each service call (JSON-RPC
// or AWS; each attempt of a retried AWS call) may take instead of the usual 600 s, as a duration in the flags' syntax ("30s",
// "1m30s"). timeout is the variable's value, null when it is absent; absent or
// empty keeps the usual time-out. A value that is not a duration above zero
// is an error ("invalid QUORVEX_TIMEOUT ...").
Result<dal::Options> serviceOptions(const char* timeout);
Dals connectServices(const config::Config& config, const aws::Env& env, IO& io, const dal::Options& options);

}  // namespace qx::cmd
