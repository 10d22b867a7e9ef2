#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

namespace qx {

void WorkerPool::run(size_t count, const std::function<void(size_t)>& work) const {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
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

}  // namespace qx
