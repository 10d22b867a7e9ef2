#include "cmd/run_tree.h"

#include "print/sanitize.h"

namespace qx::cmd {

int runCommandLine(cli::Command& root, const std::vector<std::string>& args, IO& io) {
  auto result = cli::execute(root, args, io);
  if (result) return 0;
  if (result.error().message.empty() && result.error().exitStatus != 1) return result.error().exitStatus;
  io.err(io.pal().red("Error: " + print::caret(result.error().message)) + "\n\n");
  io.err(root.usageText());
  return 1;
}

}  // namespace qx::cmd
