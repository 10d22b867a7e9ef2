/*
 * Keeps a local copy of the feature-flag rulesets and workspace tiers in one shared State, so flag
 * questions need no call. New fetches both maps synchronously, then starts two Loops whose tasks
 * hold the State and refresh it on an interval-plus-jitter schedule. A refresh fills a separate
 * map and swaps it in under a unique lock, so readers holding shared locks never see a half-filled
 * copy. A failed refresh lands in a one-error slot that takeError empties. close takes the loop
 * handles under loopsMu and stops each one.
 */
#include "clients/featureflags/client.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "clients/featureflags/background.h"
#include "wire/codec.h"

namespace qx::featureflags {

// Shared by the Client and both loop tasks. Each map has its own lock, so tier lookups are not
// blocked while a rulesets swap is in progress.
struct Client::State {
  rpc::Client rpc;

  mutable std::shared_mutex rulesetsMu;
  ruleset::Rulesets rulesets;

  mutable std::shared_mutex tiersMu;
  std::map<std::string, std::string> workspaceTiers;

  std::mutex errorsMu;
  std::optional<Error> pendingError;

  std::mutex loopsMu;
  std::vector<std::shared_ptr<Loop>> loops;

  // The deadline of every call, whether made by New, DefineRuleset or a background refresh.
  std::chrono::milliseconds callTimeout;

  State(rpc::ClientConfig c, std::chrono::milliseconds timeout) : rpc(std::move(c)), callTimeout(timeout) {}

  // A failed background refresh is reported without waiting: it takes the
  // free place or is dropped.
  void report(Error e) {
    std::lock_guard lock(errorsMu);
    // Only the first error is kept. For example, if two refreshes fail before takeError is called,
    // the second error is discarded.
    if (!pendingError) pendingError = std::move(e);
  }

  // The direct reader fills fresh when it can; otherwise the document fallback converts the JSON
  // and moves it in. The copy is replaced only after a successful, non-empty fetch, so any failure
  // leaves the old rulesets in use.
  Result<void> refreshRulesets() {
    // Read straight into the rulesets: the answer can be large.
    ruleset::Rulesets fresh;
    auto answer = rpc.callRead(
        rpc::Context::withTimeout(callTimeout), "FeatureFlag.GetAllRulesets", "\"\"",
        [&](wire::Reader& r) { return ruleset::readRulesets(r, fresh); },
        [&](const nlohmann::json& v) -> Result<void> {
          auto read = ruleset::rulesetsFromJSON(v);
          if (!read) return std::unexpected(read.error());
          fresh = std::move(*read);
          return {};
        });
    if (!answer) return std::unexpected(answer.error().toError());
    // An empty answer counts as a failure. The background loop keeps the old copy, and New returns
    // no client.
    if (fresh.empty()) return fail("got zero rulesets and no error from api");
    std::unique_lock lock(rulesetsMu);
    rulesets = std::move(fresh);
    return {};
  }

  Result<void> refreshWorkspaceTiers() {
    std::map<std::string, std::string> fresh;
    if (auto r = rpc.call(rpc::Context::withTimeout(callTimeout), "FeatureFlag.GetAllWorkspaceTiers", "", fresh); !r)
      return std::unexpected(r.error().toError());
    if (fresh.empty()) return fail("got zero workspace tiers and no error from api");
    std::unique_lock lock(tiersMu);
    workspaceTiers = std::move(fresh);
    return {};
  }

  // The feature's rule, added as off when the copy doesn't know it.
  ruleset::Ruleset rulesetOf(std::string_view feature) {
    {
      std::shared_lock lock(rulesetsMu);
      if (auto it = rulesets.find(std::string(feature)); it != rulesets.end()) return it->second;
    }
    // On a miss the lock is retaken as unique. try_emplace keeps an entry another thread inserted
    // between the two locks instead of overwriting it.
    std::unique_lock lock(rulesetsMu);
    return rulesets.try_emplace(std::string(feature), ruleset::Ruleset{ruleset::Percent{0}}).first->second;
  }
};

namespace {

// Builds each loop's delay as interval plus random(jitter). The default random scales
// randomFloat64() by the bound and gives 0 when the bound is zero or less. For example, 60s with a
// 3s bound and a draw of 0.5 gives 61.5s.
std::function<std::chrono::nanoseconds()> every(std::chrono::nanoseconds interval, std::chrono::nanoseconds jitter,
                                                 const Options& options) {
  auto random = options.random;
  if (!random) {
    random = [](std::chrono::nanoseconds bound) {
      if (bound.count() <= 0) return std::chrono::nanoseconds(0);
      return std::chrono::nanoseconds(static_cast<int64_t>(ruleset::randomFloat64() * static_cast<double>(bound.count())));
    };
  }
  return [interval, jitter, random] { return interval + random(jitter); };
}

}  // namespace

// Both fetches run before any loop starts. On failure no loop exists, and the State is freed when
// s goes out of scope.
Result<Client> Client::New(std::string url, std::string userAgent, Options options) {
  auto s = std::make_shared<State>(rpc::ClientConfig{.URL = std::move(url), .UserAgent = std::move(userAgent)},
                                   options.callTimeout);
  if (auto r = s->refreshRulesets(); !r) return std::unexpected(r.error());
  if (auto r = s->refreshWorkspaceTiers(); !r) return std::unexpected(r.error());

  // The loops keep the state alive for as long as they run, which is the
  // rest of the process unless close() is called.
  auto rulesets = Loop::start(
      [s] {
        // A background failure is only reported; the previous copy stays in use.
        if (auto r = s->refreshRulesets(); !r) s->report(r.error());
      },
      every(options.rulesetsEvery, options.rulesetsJitter, options));
  auto tiers = Loop::start(
      [s] {
        if (auto r = s->refreshWorkspaceTiers(); !r) s->report(r.error());
      },
      every(options.tiersEvery, options.tiersJitter, options));
  {
    std::lock_guard lock(s->loopsMu);
    // The handles are kept so close can stop these loops.
    s->loops = {std::move(rulesets), std::move(tiers)};
  }
  return Client(std::move(s));
}

Result<void> Client::DefineRuleset(std::string_view feature, const ruleset::Enabler& enabler) {
  ruleset::Ruleset r{enabler};
  const ruleset::Rulesets one{{std::string(feature), r}};
  // The service is called first, and the local copy changes only after the call succeeds. A later
  // ruleset refresh replaces the local copy with whatever the service then returns.
  auto answer = s_->rpc.callRaw(rpc::Context::withTimeout(s_->callTimeout), "FeatureFlag.DefineRulesets",
                                ruleset::serialize(one));
  if (!answer) return std::unexpected(answer.error().toError());
  std::unique_lock lock(s_->rulesetsMu);
  s_->rulesets.insert_or_assign(std::string(feature), std::move(r));
  return {};
}

bool Client::Enabled(std::string_view feature, std::string_view key) { return s_->rulesetOf(feature).Enabled(key); }

bool Client::EnabledDeterministic(std::string_view feature, std::string_view key) {
  const ruleset::Ruleset r = s_->rulesetOf(feature);
  // The same key serves as the tier lookup and as the key the rule is asked about.
  return r.EnabledDeterministic(WorkspaceTier(key), key);
}

std::string Client::WorkspaceTier(std::string_view workspaceID) const {
  std::shared_lock lock(s_->tiersMu);
  auto it = s_->workspaceTiers.find(std::string(workspaceID));
  // A copy of the tier is returned, so the shared lock is not held after return.
  return it == s_->workspaceTiers.end() ? "low" : it->second;
}

std::optional<Error> Client::takeError() {
  std::lock_guard lock(s_->errorsMu);
  // exchange leaves the slot empty, so the next failed refresh can be stored.
  return std::exchange(s_->pendingError, std::nullopt);
}

void Client::close() {
  std::vector<std::shared_ptr<Loop>> loops;
  {
    std::lock_guard lock(s_->loopsMu);
    // The loops are swapped out under the lock and stopped outside it, because stop joins a thread
    // that may be inside a service call. A second close finds the list empty.
    loops.swap(s_->loops);
  }
  for (auto& l : loops) l->stop();
}

}  // namespace qx::featureflags
