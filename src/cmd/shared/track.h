// `track`: the root's post-run hook. After a command succeeded, and only when
// a write key was given, it sends one usage event naming the command, the
// operator's account, the flags set on the command line and the positional
// arguments. Tracking never changes the command's outcome: what goes wrong
// here becomes a log line on standard error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/client.h"
#include "cmdline/command.h"
#include "core/io.h"
#include "core/result.h"

namespace qx::cmd {

// Values of the root's hidden persistent flags, which the hook reads.
struct RootParams {
  std::string writeKey;
  std::string analyticsEndpoint;
};

struct TrackParams {
  std::string WriteKey;           // empty: tracking is off
  std::string AnalyticsEndpoint;  // empty: the client's default endpoint
  std::string Event;              // the command path, "quorvex sync logs"
  std::vector<std::string> Args;  // positional arguments after flag parsing
  nlohmann::json Flags = nlohmann::json::object();  // see flagsProperty
};

// What the hook takes from the process: standard error, the account lookup,
// and the client's clock, IDs and time-outs (the defaults in the program).
struct Tracker {
  IO* io = nullptr;
  std::function<Result<std::string>()> currentUser;  // empty: the operating system's lookup
  analytics::ClientOptions client;                    // endpoint and batch size are set by track()
};

// The operating-system user name of the account running the program.
Result<std::string> currentUserName();

// One member per flag set on the command line, keyed by long name, without
// "write-key": texts as texts, booleans, integers, durations in nanoseconds,
// text lists as {} (their items are not sent).
nlohmann::json flagsProperty(const std::vector<const cmdline::Flag*>& flags);

// The hook's inputs for a command that has just run.
TrackParams trackParams(const RootParams& root, cmdline::Command& cmd, const std::vector<std::string>& args);

// Sends the event and waits for the send to finish; always succeeds.
Result<void> track(const Tracker& t, const TrackParams& p);

}  // namespace qx::cmd
