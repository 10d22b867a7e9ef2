/*
 * Takes the first non-empty region from AWS_REGION, AWS_DEFAULT_REGION or the profile, so an empty
 * "region =" line counts as none.
 */
#include "aws/region.h"

#include "aws/profile_file.h"

namespace qx::aws {

std::optional<std::string> resolveRegion(const Env& env) {
  if (auto r = lookupNonEmpty(env, "AWS_REGION")) return r;
  if (auto r = lookupNonEmpty(env, "AWS_DEFAULT_REGION")) return r;
  if (auto profile = loadConfigProfile(env)) {
    auto it = profile->find("region");
    if (it != profile->end() && !it->second.empty()) return it->second;
  }
  return std::nullopt;
}

}  // namespace qx::aws
