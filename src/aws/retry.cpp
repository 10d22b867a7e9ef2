/*
 * Classifies service errors by code and status and computes the wait before the next attempt;
 * Session::send uses these after each failed attempt.
 */
#include "aws/retry.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qx::aws {

bool throttlingError(const ServiceError& e) {
  static constexpr std::array<std::string_view, 14> codes = {
      "Throttling",
      "ThrottlingException",
      "ThrottledException",
      "RequestThrottledException",
      "TooManyRequestsException",
      "ProvisionedThroughputExceededException",
      "TransactionInProgressException",
      "RequestLimitExceeded",
      "BandwidthLimitExceeded",
      "LimitExceededException",
      "RequestThrottled",
      "SlowDown",
      "PriorRequestNotComplete",
      "EC2ThrottledException",
  };
  // A 429 counts as throttling whatever its code; codes are matched exactly, with case.
  return e.status == 429 || std::ranges::find(codes, e.code) != codes.end();
}

bool retryableError(const ServiceError& e) {
  if (throttlingError(e)) return true;
  if (e.code == "RequestTimeout" || e.code == "RequestTimeoutException") return true;
  return e.status >= 500 && e.status != 501;
}

bool expiredCredentialsError(const ServiceError& e) {
  return e.code == "ExpiredToken" || e.code == "ExpiredTokenException" || e.code == "RequestExpired";
}

std::chrono::milliseconds backoffDelay(int retry, bool throttled, double random) {
  const double base = throttled ? 500.0 : 30.0;
  const double cap = 20000.0;
  double delay = base + random * base;
  // Doubling stops once the cap is reached, so large retry counts cannot overflow. With retry 2,
  // 30 ms base and random 0.5, 45 ms doubles to 180 ms. A throttled retry 5 reaches 32000 ms and
  // is clamped to 20000.
  for (int i = 0; i < retry && delay < cap; ++i) delay *= 2;
  return std::chrono::milliseconds(static_cast<long long>(std::min(delay, cap)));
}

}  // namespace qx::aws
