#include "cmd/run_tree.h"

#include "core/output.h"
#include "print/sanitize.h"

namespace qx::cmd {

int runCommandLine(cmdline::Command& root, const std::vector<std::string>& args, IO& io) {
  auto result = cmdline::execute(root, args, io);
  // Output whose reader went away ends quietly, as a pipe writer ended by
  // SIGPIPE does; output that could not be written is the command's error.
  auto written = finishOutput(io.outStream());
  if (outputReaderGone(io.outStream())) return kReaderGoneStatus;
  if (result && !written) result = std::unexpected(written.error());
  if (result) return 0;
  if (result.error().message.empty() && result.error().exitStatus != 1) return result.error().exitStatus;
  io.err(io.pal().red("Error: " + print::caret(result.error().message)) + "\n\n");
  io.err(root.usageText());
  return 1;
}

}  // namespace qx::cmd
