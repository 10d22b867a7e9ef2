// Runs a `quorvex feature ...` line through the command tree, as the binary's
// parser does.
#pragma once

#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/runner.h"
#include "cmdline/command.h"
#include "core/io.h"
#include "core/result.h"

namespace qx::fakes {

inline Result<void> runFeature(cmd::Runner& r, IO& io, const std::vector<std::string>& args) {
  cmdline::Command root("quorvex", "root");
  root.add(cmd::newFeatureCommand(r));
  std::vector<std::string> line = {"feature"};
  line.insert(line.end(), args.begin(), args.end());
  return cmdline::execute(root, line, io);
}

}  // namespace qx::fakes
