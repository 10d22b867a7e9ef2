// Fixed time and IDs, and a log sink that tests can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/client.h"
#include "core/time.h"

namespace qx::analytics::testing {

// 2026-12-15T18:30:05.5Z; log lines show it as 2026/12/15 18:30:05.
inline Time fixedNow() { return Time::fromUnix(1797359405, 500'000'000); }

// "id-1", "id-2", ... in the order they are asked for.
class Ids {
 public:
  std::string operator()() {
    std::lock_guard lock(mu_);
    return "id-" + std::to_string(++n_);
  }

 private:
  std::mutex mu_;
  int n_ = 0;
};

class LogLines {
 public:
  LogSink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
      changed_.notify_all();
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool waitFor(size_t n) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace qx::analytics::testing
