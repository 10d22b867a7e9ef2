/*
 * Writes both customer-QA flag rulesets in one call. Each one starts switched off, and only the
 * parts configured on this run are turned on: listed workspaces at full share, and tier
 * percentages converted to fractions.
 */
#include <cmath>

#include "cmd/feature/feature.h"
#include "dal/featureflags.h"
#include "dal/workspaces.h"

namespace qx::cmd::feature {

// Maps value into the range 0 to 1 between lower and upper, rounded to two decimals. For example,
// percent(33, 0, 100) gives 0.33, while 150 gives 1 and -5 gives 0.
double percent(double value, double lower, double upper) {
  if (value <= lower) return 0;
  if (value >= upper) return 1;
  // std::round takes halves away from zero.
  return std::round((value - lower) / (upper - lower) * 100) / 100;
}

Result<std::map<std::string, ruleset::Enabler>> qaRulesets(Runner& r, const QAParams& p) {
  // Both rulesets are always written, so anything not configured now is switched off; --none
  // writes just these two.
  std::map<std::string, ruleset::Enabler> rulesets = {
      {"warehouse-qa", ruleset::Percent{0}},
      {"warehouse-qa-workspaces", ruleset::Percent{0}},
  };
  if (p.None) return rulesets;

  if (!p.Workspaces.empty()) {
    ruleset::GroupPercent workspaces{0, std::map<std::string, double>{}};
    for (const auto& slug : p.Workspaces) {
      auto ws = dal::GetWorkspace(r.d(), slug);
      if (!ws) return failWrap("failed to get workspace " + slug, ws.error());
      (*workspaces.Percents)[ws->ID] = 1;
    }
    rulesets["warehouse-qa-workspaces"] = std::move(workspaces);
  }
  // If any tier is set, all three are written, so an unset tier becomes 0. For example, --low 25
  // alone gives low 0.25, medium 0 and high 0.
  if (p.Low > 0 || p.Medium > 0 || p.High > 0) {
    const auto share = [](int64_t v) { return percent(static_cast<double>(v), 0, 100); };
    rulesets["warehouse-qa"] = ruleset::GroupPercent{
        0, std::map<std::string, double>{{"low", share(p.Low)}, {"medium", share(p.Medium)}, {"high", share(p.High)}}};
  }
  return rulesets;
}

Result<void> QA(Runner& r, const QAParams& p) {
  // Refuses a call that would only switch both flags off unless --none asks for exactly that.
  if (!p.None && p.Low == 0 && p.Medium == 0 && p.High == 0 && p.Workspaces.empty())
    return fail("no configuration specified");
  auto rulesets = qaRulesets(r, p);
  if (!rulesets) return std::unexpected(rulesets.error());
  if (auto ok = dal::SetFeatureFlagRulesets(r.d(), *rulesets); !ok)
    return failWrap("unable to set feature flag rulesets", ok.error());
  r.io->out(r.io->pal().green("warehouse qa feature flag updated") + "\n");
  return {};
}

}  // namespace qx::cmd::feature
