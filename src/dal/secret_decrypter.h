// A Decrypter for the Azure SQL connection settings that asks the secrets
// service, trying again with exponential back-off while the failure is a
// temporary one (the service unreachable or answering HTTP 5xx). A refusal
// of the service is final at once.
#pragma once

#include <chrono>
#include <functional>

#include "dal/azuresql.h"
#include "dal/dal.h"

namespace qx::dal {

struct BackoffClock {
  std::function<std::chrono::steady_clock::time_point()> now;  // default: the steady clock
  std::function<void(std::chrono::milliseconds)> sleep;          // default: the calling thread sleeps
  std::function<double()> random;                                // in [0, 1); default: a random source
};

// Waits: first 0.5 s, each next 1.5 times longer, each spread randomly by up
// to 50 % either way, none longer than 60 s; no more tries once a wait
// would end more than 15 minutes after the first try.
class SecretServiceDecrypter : public azuresql::Decrypter {
 public:
  explicit SecretServiceDecrypter(const DAL& d, BackoffClock clock = {});
  Result<std::string> Decrypt(std::string_view ciphertext) override;

  static constexpr std::chrono::milliseconds kInitialInterval{500};
  static constexpr double kMultiplier = 1.5;
  static constexpr double kRandomization = 0.5;
  static constexpr std::chrono::milliseconds kMaxInterval{60'000};
  static constexpr std::chrono::milliseconds kMaxElapsed{15 * 60'000};

 private:
  const DAL& d_;
  BackoffClock clock_;
};

}  // namespace qx::dal
