/*
 * Builds and sends the usage event for the root's post-run hook. trackParams gathers the command
 * path, the positional arguments and the changed flags (through flagsProperty). track turns them
 * into one analytics event attributed to the operating-system user: it returns early without a
 * key, then resolves the user, makes a client with a batch size of one, enqueues the event and
 * closes the client. Every failure on that path becomes a log line, and the result is still
 * success.
 */
#include "cmd/shared/track.h"

#include <pwd.h>
#include <unistd.h>

#include <type_traits>
#include <variant>

#include "analytics/log.h"

namespace qx::cmd {

// Looks up the real user ID's entry with the reentrant call. The buffer starts at the size sysconf
// suggests, or 16384 bytes when it gives none, and doubles while the call reports ERANGE, stopping
// once it reaches 1 MiB.
Result<std::string> currentUserName() {
  const uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  // A non-zero code and a missing entry both fail with the numeric ID, as "user: unknown userid
  // 1001".
  if (rc != 0 || !found) return fail("user: unknown userid " + std::to_string(uid));
  return std::string(found->pw_name);
}

nlohmann::json flagsProperty(const std::vector<const cmdline::Flag*>& flags) {
  nlohmann::json out = nlohmann::json::object();
  for (const cmdline::Flag* f : flags) {
    // Skipping the write key keeps the key itself out of the event's properties.
    if (f->name == "write-key") continue;
    // Each target is a pointer variant, and the visitor picks the JSON form by the pointee type: a
    // Duration becomes its count, a text list an empty object, and any other value is copied as it
    // is.
    out[f->name] = std::visit(
        [](auto* target) -> nlohmann::json {
          using T = std::remove_pointer_t<decltype(target)>;
          if constexpr (std::is_same_v<T, Duration>) {
            return target->count();
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            return nlohmann::json::object();
          } else {
            return *target;
          }
        },
        f->target);
  }
  return out;
}

TrackParams trackParams(const RootParams& root, cmdline::Command& cmd, const std::vector<std::string>& args) {
  // Only the flags changed on the command line reach the event, through changedFlags().
  return TrackParams{root.writeKey, root.analyticsEndpoint, cmd.path(), args, flagsProperty(cmd.changedFlags())};
}

Result<void> track(const Tracker& t, const TrackParams& p) {
  if (p.WriteKey.empty()) return {};
  // The tracker's options are copied, so the endpoint and the batch size of one apply to this send
  // alone.
  analytics::ClientOptions options = t.client;
  options.endpoint = p.AnalyticsEndpoint;
  options.batchSize = 1;
  if (!options.log) options.log = [io = t.io](std::string_view line) { io->err(line); };
  // The logger uses the options' clock when one is set, and the real time otherwise.
  const analytics::Logger log(options.log, options.now ? options.now : analytics::Clock(Time::now));

  // A failure here is reported, not returned: the command's work is done and
  // an exit status of 1 would invite running it again.
  auto user = t.currentUser ? t.currentUser() : currentUserName();
  if (!user) {
    log.error("usage event not sent: " + user.error().message);
    return {};
  }
  analytics::Track event;
  event.UserId = *user;
  event.Event = p.Event;
  event.Properties = std::map<std::string, nlohmann::json>{{"args", p.Args}, {"flags", p.Flags}};

  auto client = analytics::Client::make(p.WriteKey, std::move(options));
  if (!client) {
    log.error("usage event not sent: " + client.error().message);
    return {};
  }
  auto queued = (*client)->enqueue(std::move(event));
  // Closing right after enqueueing is what waits for the single-event batch to go out; both
  // results are only logged.
  auto closed = (*client)->close();
  if (!queued) log.error(queued.error().message);
  if (!closed) log.error(closed.error().message);
  return {};
}

}  // namespace qx::cmd
