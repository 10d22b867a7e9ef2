// Error answers of AWS services, and their text in the SDKs' usual form:
//   ClusterNotFoundException: Cluster not found.
//   	status code: 400, request id: 5c1b...
#pragma once

#include <string>

#include "http/http.h"

namespace qx::aws {

struct ServiceError {
  std::string code;     // "ClusterNotFoundException", without any "namespace#" prefix
  std::string message;  // the service's message; may be empty
  long status = 0;
  std::string requestId;

  std::string text() const;
};

// JSON protocols: "__type" (or the X-Amzn-ErrorType header) and
// "message"/"Message".
ServiceError jsonServiceError(const http::Response& response);
// Query and REST-XML protocols: Error/Code and Error/Message, under
// ErrorResponse (query) or at the root (S3).
ServiceError xmlServiceError(const http::Response& response);

}  // namespace qx::aws
