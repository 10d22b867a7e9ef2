// The AWS SDKs' default retry rules: which failures are worth another try,
// and how long to wait before it.
#pragma once

#include <chrono>

#include "aws/service_error.h"

namespace qx::aws {

// Retries after the first attempt, as in the SDKs' default retryer.
inline constexpr int kDefaultMaxRetries = 3;

// Throttling answers: back off longer before the next try.
bool throttlingError(const ServiceError& e);
// Throttling, 429, 5xx (but 501) and service time-outs.
bool retryableError(const ServiceError& e);
// The service rejected the (temporary) credentials as expired: fetch new ones
// and try again.
bool expiredCredentialsError(const ServiceError& e);

// Exponential back-off with jitter for the retry-th retry (0 = first):
// 2^retry * (base + random * base), base 30 ms, or 500 ms after throttling,
// capped at 20 s. random is in [0, 1).
std::chrono::milliseconds backoffDelay(int retry, bool throttled, double random);

}  // namespace qx::aws
