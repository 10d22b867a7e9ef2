// The environment as the AWS layer sees it: a lookup function, so that the
// program passes the process environment and tests pass a table of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qx::aws {

// Returns the variable's value, or nothing when it is not set.
using Env = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
Env processEnv();

// The variable's value when it is set and not empty. The AWS variables treat
// an empty value as unset.
std::optional<std::string> lookupNonEmpty(const Env& env, std::string_view name);

}  // namespace qx::aws
