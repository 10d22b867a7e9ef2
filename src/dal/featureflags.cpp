/*
 * Sets feature-flag rulesets through a client built anew from the service address and user agent
 * on every call.
 */
#include "dal/featureflags.h"

#include "clients/featureflags/client.h"

namespace qx::dal {

Result<void> SetFeatureFlagRuleset(const DAL& d, std::string_view feature, const ruleset::Enabler& enabler) {
  auto client = featureflags::Client::New(d.FeatureFlagsAddr, d.UserAgent);
  if (!client) return std::unexpected(client.error());
  return client->DefineRuleset(feature, enabler);
}

Result<void> SetFeatureFlagRulesets(const DAL& d, const std::map<std::string, ruleset::Enabler>& rulesets) {
  auto client = featureflags::Client::New(d.FeatureFlagsAddr, d.UserAgent);
  if (!client) return std::unexpected(client.error());
  for (const auto& [feature, enabler] : rulesets)
    if (auto r = client->DefineRuleset(feature, enabler); !r) return r;
  return {};
}

}  // namespace qx::dal
