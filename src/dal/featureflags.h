// Feature-flag rulesets through the feature-flag service. Each operation
// makes a fresh client (two fetches, and two background refreshes that run
// until the process ends) and defines through it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "clients/featureflags/ruleset.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// Stores the rule as the feature's whole ruleset. The errors of making the
// client or of defining come back as they are.
Result<void> SetFeatureFlagRuleset(const DAL&, std::string_view feature, const ruleset::Enabler& enabler);

// Defines each feature's rule with one client, one call per feature; the
// first error ends it, features defined before it stay defined.
Result<void> SetFeatureFlagRulesets(const DAL&, const std::map<std::string, ruleset::Enabler>& rulesets);

}  // namespace qx::dal
