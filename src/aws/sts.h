// AWS STS: the caller's identity.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "aws/session.h"

namespace qx::aws {

// The account ID of a GetCallerIdentity answer (XML). An answer that holds
// no caller identity is an error.
Result<std::string> callerAccountOf(std::string_view answer);

class STS {
 public:
  explicit STS(Session session) : session_(std::move(session)) {}

  // GetCallerIdentity's account ID. An identity without an account gives
  // empty text. A budget bounds the whole lookup, retries included.
  Result<std::string> callerAccount(std::optional<std::chrono::milliseconds> budget = std::nullopt) const;

 private:
  Session session_;
};

}  // namespace qx::aws
