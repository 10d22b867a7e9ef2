// Region resolution: AWS_REGION, else AWS_DEFAULT_REGION, else the "region"
// of the selected profile in the config file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "aws/env.h"

namespace qx::aws {

inline constexpr std::string_view kMissingRegion = "MissingRegion: could not find region configuration";

std::optional<std::string> resolveRegion(const Env& env);

}  // namespace qx::aws
