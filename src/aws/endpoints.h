// Where each AWS service is reached.
//
// AWS_ENDPOINT_URL_<SERVICE> (STS, ECS, DYNAMODB, S3) wins over
// AWS_ENDPOINT_URL, which wins over the public endpoint
// https://<service>.<region>.amazonaws.com. With an override, S3 buckets are
// addressed in the path ("<endpoint>/<bucket>/<key>"), since a local or
// private endpoint has no per-bucket host names.
#pragma once

#include <string>
#include <string_view>

#include "aws/env.h"

namespace qx::aws {

struct Endpoint {
  std::string url;         // scheme, host, optional port and base path; no trailing slash
  bool overridden = false;  // came from an AWS_ENDPOINT_URL variable
  bool s3PathStyle = false;
};

// service: the lower-case endpoint prefix: "sts", "ecs", "dynamodb", "s3".
Endpoint resolveEndpoint(const Env& env, std::string_view service, std::string_view region);

}  // namespace qx::aws
