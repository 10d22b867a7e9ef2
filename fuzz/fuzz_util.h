// Helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qx::fuzz {

// A broken property is a finding: report it and stop, so libFuzzer keeps the
// input that showed it.
inline void require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace qx::fuzz
