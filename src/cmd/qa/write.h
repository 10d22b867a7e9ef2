// Writing a report line where a lost write must not pass for success.
#pragma once

#include <string_view>

#include "core/io.h"
#include "core/result.h"

namespace qx::cmd::qa {

// Writes text to the output and fails when the output stream has failed
// (a closed pipe or a full disk), so a report that never arrived is an error.
inline Result<void> writeOut(IO& io, std::string_view text) {
  io.out(text);
  if (!io.outStream()) return fail("write failed");
  return {};
}

}  // namespace qx::cmd::qa
