// `info`: the report of one warehouse connection (identity, kind, state,
// version, frequency, workspace, dates, dashboard link, settings, options,
// advanced sync and the Redshift vacuum schedule), or with --raw the record
// as JSON. Stored passwords are redacted unless --show-password asks for
// them to be decrypted.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "cmd/runner.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd {

// Scheme and host of the customer web application; the report links to the
// warehouse's overview page there.
inline constexpr std::string_view kDashboardBaseURL = "https://app.doraredevi.com";

struct InfoParams {
  std::string WarehouseID;
  std::string WorkspaceSlug;
  bool ShowPassword = false;
  bool Raw = false;
};

// Writes the report (built whole first, so a failure prints none of it).
// Relative times are worded as seen from now.
Result<void> Info(Runner& r, const InfoParams& p, const Time& now);
Result<void> Info(Runner& r, const InfoParams& p);

// A free-form settings value as the report shows it: text as is, true/false,
// numbers in their shortest general form (1e+06), null as <nil>, objects as
// map[a:1 b:x] with sorted keys and lists as [1 2].
std::string settingValueText(const nlohmann::json& v);

}  // namespace qx::cmd
