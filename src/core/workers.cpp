/*
 * Runs a list of items on a bounded set of threads that each pull the next index from one shared
 * atomic counter. It also counts detached abandonable work under a mutex, so the entry point can
 * read how much still runs or wait until none does.
 */
#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

namespace qx {

void WorkerPool::run(size_t count, const std::function<void(size_t)>& work) const {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  // The calling thread counts as one worker, so the extra threads are the cap minus one:
  // maxWorkers 16 with 3 items starts 2 threads, 0 items starts none, and maxWorkers 0 is raised
  // to 1.
  const size_t extra = std::min(std::max<size_t>(maxWorkers, 1), count) - (count > 0 ? 1 : 0);
  std::vector<std::jthread> threads;
  threads.reserve(extra);
  for (size_t t = 0; t < extra; ++t) {
    try {
      threads.push_back(start(drain));
    } catch (const std::system_error& e) {
      onStartFailure(e.what());
      break;
    }
  }
  // The calling thread works too, so every item runs even when no thread
  // could be started.
  drain();
  threads.clear();  // joins
}

namespace {

std::mutex gAbandonableMu;
std::condition_variable gAbandonableDone;
size_t gAbandonableRunning = 0;

}  // namespace

namespace detail {

void abandonableStarted() {
  std::lock_guard lock(gAbandonableMu);
  ++gAbandonableRunning;
}

void abandonableEnded() {
  std::lock_guard lock(gAbandonableMu);
  // Waiters are woken only when the count reaches zero, which matches the predicate
  // waitForAbandonedWork waits on.
  if (--gAbandonableRunning == 0) gAbandonableDone.notify_all();
}

}  // namespace detail

size_t abandonedWorkRunning() {
  std::lock_guard lock(gAbandonableMu);
  return gAbandonableRunning;
}

void waitForAbandonedWork() {
  std::unique_lock lock(gAbandonableMu);
  gAbandonableDone.wait(lock, [] { return gAbandonableRunning == 0; });
}

}  // namespace qx
