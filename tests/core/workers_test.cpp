#include "core/workers.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace qx {
namespace {

// Every item runs exactly once, on no more threads than the pool allows,
// however long the list and whether or not threads can be started.
TEST(WorkerPool, EveryItemOnceOnBoundedThreads) {
  struct Case {
    const char* name;
    size_t items;
    size_t maxWorkers;
    int startsBeforeFailure;  // -1: starting never fails
    size_t wantFailures;
  };
  const Case cases[] = {
      {"many items, few workers", 20'000, 8, -1, 0},
      {"fewer items than workers", 3, 16, -1, 0},
      {"no items", 0, 16, -1, 0},
      {"no thread can be started", 500, 8, 0, 1},
      {"threads run out after two", 500, 8, 2, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.items);
    std::atomic<int> active{0}, peak{0}, started{0};
    std::vector<std::string> failures;
    WorkerPool pool;
    pool.maxWorkers = c.maxWorkers;
    pool.start = [&](std::function<void()> fn) {
      if (c.startsBeforeFailure >= 0 && started >= c.startsBeforeFailure)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::jthread(std::move(fn));
    };
    pool.onStartFailure = [&](const std::string& why) { failures.push_back(why); };
    pool.run(c.items, [&](size_t i) {
      int now = ++active;
      for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
      }
      ++runs[i];
      --active;
    });
    for (size_t i = 0; i < c.items; ++i) ASSERT_EQ(runs[i].load(), 1) << c.name << " item " << i;
    EXPECT_LE(static_cast<size_t>(peak.load()), c.maxWorkers) << c.name;
    EXPECT_LE(static_cast<size_t>(started.load()), c.maxWorkers - 1) << c.name;  // the caller is a worker too
    EXPECT_EQ(failures.size(), c.wantFailures) << c.name;
    if (!failures.empty()) EXPECT_FALSE(failures[0].empty()) << c.name;
  }
}

}  // namespace
}  // namespace qx
