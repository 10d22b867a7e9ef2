// AWS S3: reading one object (GetObject).
#pragma once

#include <string>
#include <string_view>

#include "aws/session.h"

namespace qx::aws {

// The unsigned GetObject request for the endpoint S3 is reached at.
ServiceRequest getObjectRequest(std::string_view bucket, std::string_view key, const Endpoint& endpoint);

class S3 {
 public:
  explicit S3(Session session) : session_(std::move(session)) {}

  // The whole body of the object stored under key (no leading "/") in the
  // bucket. The bucket is addressed in the host name
  // (<bucket>.s3.<region>.amazonaws.com) unless an endpoint override is set
  // or the bucket's name cannot be a host name label; then in the path.
  Result<std::string> getObject(std::string_view bucket, std::string_view key) const;

 private:
  Session session_;
};

}  // namespace qx::aws
