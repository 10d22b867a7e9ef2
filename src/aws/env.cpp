/*
 * Wraps std::getenv as an Env. lookupNonEmpty treats an empty Env, an unset variable and an empty
 * value alike as nothing.
 */
#include "aws/env.h"

#include <cstdlib>

namespace qx::aws {

Env processEnv() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::string> lookupNonEmpty(const Env& env, std::string_view name) {
  if (!env) return std::nullopt;
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace qx::aws
