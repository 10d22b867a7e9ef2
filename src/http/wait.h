// Long waits, seen from outside the HTTP client. A call that a service keeps
// waiting (it accepted the connection and has not answered) would leave the
// operator looking at nothing until the time-out; the command side can show
// what is being waited for. This layer knows nothing of terminals: it tells
// one process-wide observer when a call (Client::send) or a batch of calls
// (Client::sendEach) starts and ends, and keeps a batch's counts where the
// observer can read them while it runs. With no observer set, nothing is
// recorded and nothing is told.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qx::http {

// One call, or one batch of calls to the same address, being waited for.
struct Wait {
  std::string url;  // as the request names it (it may carry a password)
  std::chrono::steady_clock::time_point since;
  // A batch: how many requests it has (0: one call), and how many were sent,
  // answered (a status below 400) and failed (a transport error or a status
  // of 400 or above) so far. Updated while the batch runs.
  size_t total = 0;
  std::atomic<size_t> sent{0};
  std::atomic<size_t> answered{0};
  std::atomic<size_t> failed{0};
};

class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  // wait stays valid, at the same address, until ended(wait) returns. Both
  // may be called from several threads at once.
  virtual void started(const Wait& wait) = 0;
  virtual void ended(const Wait& wait) = 0;
};

// The observer every client tells (null: none). The caller keeps it alive
// until it is replaced, and replaces it only while no call is in flight.
void setWaitObserver(WaitObserver* observer);

// Tells the observer of a wait for its lifetime: started on construction,
// ended on destruction. Does nothing when no observer is set.
class WaitScope {
 public:
  explicit WaitScope(std::string_view url, size_t total = 0);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

  bool watched() const { return observer_ != nullptr; }

  // A batch's outcomes, counted only while an observer watches.
  void sent() {
    if (observer_) wait_.sent.fetch_add(1, std::memory_order_relaxed);
  }
  void answered(bool ok) {
    if (observer_) (ok ? wait_.answered : wait_.failed).fetch_add(1, std::memory_order_relaxed);
  }

 private:
  WaitObserver* observer_;
  Wait wait_;
};

}  // namespace qx::http
