// One batch request to the collection endpoint and what its answer means.
#pragma once

#include <string>
#include <string_view>

#include "analytics/log.h"
#include "core/result.h"
#include "core/time.h"
#include "http/http.h"

namespace qx::analytics {

// Response bodies are logged up to this many bytes.
inline constexpr size_t kMaxLoggedBody = 1024;

struct BatchTarget {
  std::string url;  // endpoint text followed by "/v1/batch"
  std::string writeKey;
  Duration timeout;
};

// POSTs body with basic authentication of the write key (empty password). A
// transport failure or a status of 300 or more is logged and returned; the
// error is "500 Internal Server Error" for a status.
Result<void> postBatch(const http::Client& http, const BatchTarget& target, std::string body, const Logger& log);

// The standard reason phrase of an HTTP status; empty when there is none.
std::string_view statusText(long code);

}  // namespace qx::analytics
