/*
 * Shows a single in-place terminal line while HTTP calls wait longer than a threshold. WaitStatus
 * registers as the HTTP wait observer: started and ended keep a list of live waits under mu_, and
 * a ticker thread, started with the first wait, redraws the line on a timer. draw picks the oldest
 * due wait and labels its URL with serviceOf. finish, which the destructor also calls, stops the
 * ticker and erases the line. showLongWaits creates the object only for a terminal with tracing
 * off.
 */
#include "cmd/shared/wait_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/redact.h"
#include "http/trace.h"
#include "print/duration.h"

namespace qx::cmd {

using Clock = std::chrono::steady_clock;

// Only configuration keys ending in "Addr" whose non-empty value is a prefix of the URL are
// considered.
std::string serviceOf(const config::Config& config, std::string_view url) {
  std::string_view best;
  size_t bestLength = 0;
  for (const auto& key : config::keys()) {
    const std::string& addr = config.*key.field;
    if (!key.key.ends_with("Addr") || addr.empty() || !url.starts_with(addr)) continue;
    // An exact match wins over any prefix; a longer prefix over a shorter one.
    const size_t length = addr.size() == url.size() ? std::string::npos : addr.size();
    if (length > bestLength || best.empty()) {
      best = key.key;
      bestLength = length;
    }
  }
  const std::string shown = redactURL(url);
  // The matched key is shown by its environment-variable name, followed by the redacted URL.
  return best.empty() ? shown : config::envName(best) + " " + shown;
}

// The object registers as the observer at once, so waits reported after construction reach started
// and ended.
WaitStatus::WaitStatus(int fd, std::function<std::string(std::string_view)> label, WaitStatusOptions options)
    : fd_(fd), label_(std::move(label)), options_(options) {
  http::setWaitObserver(this);
}

// finish runs before unregistering, so the ticker is joined and the line erased while this object
// is still the observer.
WaitStatus::~WaitStatus() {
  finish();
  http::setWaitObserver(nullptr);
}

// The first call sets stopping_ and erases a shown line under the lock. It then wakes and joins
// the ticker outside the lock, because tick needs the mutex to see stopping_ and return. Later
// calls return at once.
void WaitStatus::finish() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    if (shown_) write("\r\x1b[K");
    shown_ = false;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void WaitStatus::started(const http::Wait& wait) {
  std::lock_guard lock(mu_);
  waits_.push_back(&wait);
  // The ticker is started lazily and never after stopping. The notify below lets a sleeping ticker
  // recompute its next wake-up with the new wait.
  if (!ticker_.joinable() && !stopping_) {
    try {
      ticker_ = std::thread([this] { tick(); });
    } catch (const std::system_error&) {
      // No thread, no status line: the call itself goes on.
    }
  }
  wake_.notify_all();
}

void WaitStatus::ended(const http::Wait& wait) {
  std::lock_guard lock(mu_);
  std::erase(waits_, &wait);
  // At once: whatever the caller writes next must not land on the line.
  draw(Clock::now());
}

// Each pass draws, then sleeps until the next redraw or the moment the earliest pending wait
// crosses the threshold, whichever comes first. With no waits it sleeps until notified. With the
// defaults, at now = 1 s and a wait since 0.5 s: next = min(2 s, 3.5 s) = 2 s.
void WaitStatus::tick() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto now = Clock::now();
    draw(now);
    if (waits_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = now + options_.every;
    for (const auto* w : waits_)
      if (w->since + options_.after > now) next = std::min(next, w->since + options_.after);
    wake_.wait_until(lock, next);
  }
}

void WaitStatus::draw(Clock::time_point now) {
  if (stopping_) return;
  const http::Wait* oldest = nullptr;
  size_t due = 0;
  for (const auto* w : waits_) {
    // Waits younger than the threshold neither count nor show.
    if (now - w->since < options_.after) continue;
    ++due;
    if (!oldest || w->since < oldest->since) oldest = w;
  }
  if (!oldest) {
    if (shown_) write("\r\x1b[K");
    shown_ = false;
    return;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - oldest->since);
  std::string line = "waiting for " + label_(oldest->url);
  // Progress counts appear only for batched waits that report a total; the counters are read
  // relaxed because they are only displayed.
  if (oldest->total > 0) {
    line += ": " + std::to_string(oldest->sent.load(std::memory_order_relaxed)) + " sent, " +
            std::to_string(oldest->answered.load(std::memory_order_relaxed)) + " answered, " +
            std::to_string(oldest->failed.load(std::memory_order_relaxed)) + " failed, of " +
            std::to_string(oldest->total);
  }
  line += " (" + print::durationText(waited) + ")";
  // For example, three due waits append " and 2 more calls".
  if (due > 1) line += " and " + std::to_string(due - 1) + (due == 2 ? " more call" : " more calls");
  // A line wider than the terminal would wrap, and "\r" would then erase
  // only its last part.
  winsize size{};
  // The line is cut to one column less than the terminal's width; when the width cannot be read,
  // it is written whole.
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
    line.resize(size.ws_col - 1);
  write("\r" + line + "\x1b[K");
  shown_ = true;
}

void WaitStatus::write(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte or failed write, other than one interrupted by a signal, drops the rest of the
    // text.
    if (n <= 0) return;  // a status line is not worth failing for
    s.remove_prefix(static_cast<size_t>(n));
  }
}

std::unique_ptr<WaitStatus> showLongWaits(int fd, const config::Config& config, WaitStatusOptions options) {
  // The label closure captures config by value, so it does not depend on the caller's object
  // staying alive.
  if (!isatty(fd) || http::traceEnabled()) return nullptr;
  return std::make_unique<WaitStatus>(
      fd, [config](std::string_view url) { return serviceOf(config, url); }, options);
}

}  // namespace qx::cmd
