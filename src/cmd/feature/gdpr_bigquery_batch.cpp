/*
 * Sets one feature-flag ruleset: with --none it is switched off for everyone, otherwise it is
 * switched on at full share for exactly the listed workspaces. Every slug is resolved to a
 * workspace ID before anything is written, so an unknown slug aborts with the flag unchanged.
 */
#include "cmd/feature/feature.h"
#include "dal/featureflags.h"
#include "dal/workspaces.h"

namespace qx::cmd::feature {

Result<void> gdprBigqueryBatch(Runner& r, const GdprBigqueryBatchParams& p) {
  // Percent{0} switches the flag off for everyone; it stays when --none is set, even if workspaces
  // are also listed.
  ruleset::Enabler batch = ruleset::Percent{0};
  if (!p.None) {
    if (p.Workspaces.empty()) return fail("not sure what strategy to use");
    ruleset::GroupPercent chosen{0, std::map<std::string, double>{}};
    for (const auto& slug : p.Workspaces) {
      auto ws = dal::GetWorkspace(r.d(), slug);
      if (!ws) return failWrap("failed to get workspace " + slug, ws.error());
      (*chosen.Percents)[ws->ID] = 1;
    }
    batch = std::move(chosen);
  }
  // The whole flag is replaced, so workspaces enabled on an earlier run and not listed now lose
  // it.
  if (auto ok = dal::SetFeatureFlagRulesets(r.d(), {{"warehousemgr-bigquery-batch", batch}}); !ok)
    return failWrap("unable to set feature flag rulesets", ok.error());
  r.io->out(r.io->pal().green("warehouse qa feature flag updated") + "\n");
  return {};
}

}  // namespace qx::cmd::feature
