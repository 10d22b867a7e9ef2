// The feature-flag service's client: defines rulesets, and keeps a local copy
// of every ruleset and of the workspace tiers so that Enabled questions are
// answered without a call. The copy is fetched when the client is made and
// refreshed in the background for the rest of the process (rulesets every
// minute, tiers every hour, each with a random extra so that many processes
// don't call at once).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clients/featureflags/rpc.h"
#include "clients/featureflags/ruleset.h"
#include "core/result.h"

namespace qx::featureflags {

// Each service call's time limit.
inline constexpr std::chrono::seconds kCallTimeout{10};

// How the client calls and when the background refreshes run: every interval
// plus a random extra below the jitter bound. random(bound) gives that extra;
// the default draws from the process-wide generator. Tests shorten the
// intervals to run a refresh, and the time limit to try a slow service.
struct Options {
  std::chrono::milliseconds callTimeout = kCallTimeout;
  std::chrono::nanoseconds rulesetsEvery = std::chrono::seconds(60);
  std::chrono::nanoseconds rulesetsJitter = std::chrono::seconds(3);
  std::chrono::nanoseconds tiersEvery = std::chrono::hours(1);
  std::chrono::nanoseconds tiersJitter = std::chrono::seconds(180);
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds bound)> random;
};

class Client {
 public:
  // Fetches the rulesets, then the workspace tiers, and starts the two
  // background refreshes. Fails without a client when a fetch fails, when the
  // service holds no ruleset or no tier, or a ruleset of an unknown type.
  static Result<Client> New(std::string url, std::string userAgent, Options options = {});

  // Stores the rule as the feature's whole ruleset in the service (a call
  // with a one-entry map), then in the local copy.
  Result<void> DefineRuleset(std::string_view feature, const ruleset::Enabler& enabler);

  // The feature's rule asked about key; a feature not in the copy is added
  // as off (Percent 0).
  bool Enabled(std::string_view feature, std::string_view key);
  // The same, deterministic, with the key's workspace tier as the group.
  bool EnabledDeterministic(std::string_view feature, std::string_view key);
  // The cached tier of the workspace, "low" when it has none.
  std::string WorkspaceTier(std::string_view workspaceID) const;

  // The error of a failed background refresh, if one is waiting (room for
  // one; later ones are dropped until it is taken).
  std::optional<Error> takeError();

  // Ends the background refreshes and waits for them. The program itself
  // never does: they run until the process ends.
  void close();

  struct State;

 private:
  explicit Client(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace qx::featureflags
