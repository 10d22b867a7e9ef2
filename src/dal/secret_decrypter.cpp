/*
 * Calls DecryptPassword until it succeeds or fails for good, sleeping between tries only while the
 * failure is marked temporary. Each wait is the current interval spread randomly and capped at
 * kMaxInterval, and the interval then grows by kMultiplier. The constructor fills any empty
 * BackoffClock member with the steady clock, a thread sleep or a per-thread generator.
 */
#include "dal/secret_decrypter.h"

#include <algorithm>
#include <random>
#include <thread>

#include "dal/secrets.h"

namespace qx::dal {

SecretServiceDecrypter::SecretServiceDecrypter(const DAL& d, BackoffClock clock) : d_(d), clock_(std::move(clock)) {
  if (!clock_.now) clock_.now = [] { return std::chrono::steady_clock::now(); };
  if (!clock_.sleep) clock_.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  if (!clock_.random) clock_.random = [] {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  };
}

Result<std::string> SecretServiceDecrypter::Decrypt(std::string_view ciphertext) {
  using std::chrono::milliseconds;
  const auto start = clock_.now();
  double interval = static_cast<double>(kInitialInterval.count());
  for (;;) {
    bool temporary = false;
    auto plain = DecryptPassword(d_, ciphertext, &temporary);
    if (plain || !temporary) return plain;

    // The spread applies to the interval; the wait itself never exceeds the
    // longest one.
    const double delta = kRandomization * interval;
    // With interval 500 and kRandomization 0.5, delta is 250 and the wait falls in [250, 750) ms;
    // the next interval is 750.
    const double spread = interval - delta + clock_.random() * (2 * delta);
    const milliseconds wait(static_cast<long long>(std::min(spread, static_cast<double>(kMaxInterval.count()))));
    // The limit is checked before sleeping, so the final failure returns at once rather than after
    // the wait.
    if (clock_.now() - start + wait > kMaxElapsed) return plain;
    clock_.sleep(wait);
    interval = std::min(interval * kMultiplier, static_cast<double>(kMaxInterval.count()));
  }
}

}  // namespace qx::dal
