/*
 * Reports waits to one process-wide observer: each WaitScope reads it once when built, tells it
 * started then ended, and records nothing when none is set.
 */
#include "http/wait.h"

namespace qx::http {
namespace {

std::atomic<WaitObserver*> observer{nullptr};

}  // namespace

void setWaitObserver(WaitObserver* o) { observer.store(o, std::memory_order_release); }

// The observer is loaded once, so ended always goes to the observer that was told started.
WaitScope::WaitScope(std::string_view url, size_t total) : observer_(observer.load(std::memory_order_acquire)) {
  if (!observer_) return;
  wait_.url = url;
  wait_.since = std::chrono::steady_clock::now();
  wait_.total = total;
  observer_->started(wait_);
}

WaitScope::~WaitScope() {
  if (observer_) observer_->ended(wait_);
}

}  // namespace qx::http
