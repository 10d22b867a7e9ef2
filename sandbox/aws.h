// The sandbox's AWS endpoint: STS, ECS, DynamoDB and S3 on one loopback
// address, each request's SigV4 signature checked against the sandbox's key
// pair and refused the way AWS refuses it.
#pragma once

#include <string>
#include <vector>

#include "http/http.h"
#include "sandbox/world.h"

namespace qx::sandbox {

struct HttpIn {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<http::Header> headers;
  std::string body;

  std::string header(std::string_view name) const;  // first of that name, any case; empty when absent
};

struct HttpOut {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// Checks the request's Authorization header (SigV4) against the identity:
// empty text when it is sound, else the AWS error code and message joined by
// a colon. service is the signing name the endpoint expects; region the
// region the request must be scoped to (empty: the identity's own).
std::string checkSignature(const HttpIn& req, const AwsIdentity& id, const std::string& service,
                           std::chrono::system_clock::time_point now, const std::string& region = {});

HttpOut handleAws(World& world, const HttpIn& req);

}  // namespace qx::sandbox
