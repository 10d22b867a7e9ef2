// AWS STS: the caller's identity.
#pragma once

#include <string>

#include "aws/session.h"

namespace qx::aws {

class STS {
 public:
  explicit STS(Session session) : session_(std::move(session)) {}

  // GetCallerIdentity's account ID. An identity without an account gives
  // empty text.
  Result<std::string> callerAccount() const;

 private:
  Session session_;
};

}  // namespace qx::aws
