/*
 * Builds the command tree and the service access objects it runs on. connectServices makes one
 * object per slot, and serviceOptions turns the time-out variable into options for the second
 * form. buildTree wraps each object in a Runner owned by the tree and gives command builders
 * references to those runners. After a command runs, the persistent post-run hook first finishes
 * the output and only then records a usage event.
 */
#include "cmd/root.h"

#include "cmdline/flags.h"
#include "cmd/commands.h"
#include "cmd/completion.h"
#include "cmd/shared/track.h"
#include "core/output.h"

namespace qx::cmd {

namespace {

dal::AccountLookupFailed warnAccountLookupFailed(IO& io) {
  // The callback captures io by reference, so io must outlive every service access object that may
  // call it.
  return [&io] { io.err(io.pal().yellow("failed to determine AWS account ID from STS credentials") + "\n"); };
}

}  // namespace

Dals connectServices(const config::Config& config, IO& io) {
  return dal::fromConfigAll(config, warnAccountLookupFailed(io));
}

Result<dal::Options> serviceOptions(const char* timeout) {
  dal::Options options;
  // A null or empty value keeps the default options unchanged.
  if (timeout == nullptr || *timeout == 0) return options;
  auto d = cmdline::parseDuration(timeout);
  if (!d) return fail("invalid QUORVEX_TIMEOUT: " + d.error().message);
  // Zero and negative durations are refused as well as values that do not parse.
  if (d->count() <= 0)
    return fail("invalid QUORVEX_TIMEOUT \"" + std::string(timeout) + "\": the time-out must be above zero");
  // Whole milliseconds, rounded up: libcurl reads 0 as no time-out at all.
  options.rpc.totalTimeout = std::chrono::ceil<std::chrono::milliseconds>(*d);
  // The AWS HTTP limit copies the RPC one. For example, a duration of 1500 microseconds becomes 2
  // ms for both.
  options.aws.http.totalTimeout = options.rpc.totalTimeout;
  return options;
}

Dals connectServices(const config::Config& config, const aws::Env& env, IO& io, const dal::Options& options) {
  return dal::fromConfigAll(config, env, warnAccountLookupFailed(io), options);
}

Tree buildTree(IO& io, Dals dals) {
  Tree t;
  // Params and runners live on the heap, so the pointer captured by the hook and the runner
  // references held by commands stay valid when the Tree is returned by move.
  t.params = std::make_unique<RootParams>();
  t.root = std::make_unique<cmdline::Command>("quorvex", "Used for doraredevi v2.",
                                          "Helps automate common operations within the Doraredevi v2 pipeline.");
  auto& pf = t.root->persistentFlags();
  pf.string(&t.params->writeKey, "write-key", 0, "", "telvane write key").hidden = true;
  pf.string(&t.params->analyticsEndpoint, "analytics-endpoint", 0, "", "telvane endpoint url").hidden = true;
  // If the output could not be finished, that error is returned and no usage event is sent.
  t.root->setPersistentPostRun([&io, params = t.params.get()](cmdline::Command& cmd, const std::vector<std::string>& args) {
    // A command whose output was lost did not succeed: no usage event.
    if (auto written = finishOutput(io.outStream()); !written) return written;
    return track(Tracker{&io}, trackParams(*params, cmd, args));
  });

  // One runner per slot, all sharing io. None has a prompter, so questions go to the operator at
  // io.
  for (size_t i = 0; i < kDalCount; ++i) t.runners[i] = std::make_unique<Runner>(Runner{dals[i], &io});

  t.root->add(newFeatureCommand(*t.runners[kFeature]));
  t.root->add(newObjectsCommand(*t.runners[kObjects]));
  t.root->add(newRedshiftCommand(*t.runners[kRedshift]));
  t.root->add(newSchemasCommand(*t.runners[kSchemas]));
  t.root->add(newSyncCommand(*t.runners[kSync]));
  t.root->add(newQACommand(*t.runners[kQA]));

  // Every root-level command below shares this one runner and its service access object.
  Runner& r = *t.runners[kRoot];
  t.root->add(newCliCommand(r));
  t.root->add(newInfoCommand(r));
  t.root->add(newPingCommand(r));
  t.root->add(newReplayCommand(r));
  t.root->add(newRunCommand(r));
  t.root->add(newRunningCommand(r));
  t.root->add(newHistoryCommand(r));
  t.root->add(newVersionCommand(r));
  t.root->add(newStopTaskCommand(r));
  // Completion is added last and is given the root itself.
  t.root->add(newCompletionCommand(r, *t.root));
  return t;
}

}  // namespace qx::cmd
