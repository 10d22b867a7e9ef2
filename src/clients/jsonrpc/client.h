// The JSON-RPC client every in-house service is reached through: one POST of
// {"method": ..., "params": [<params>], "id": <random>} per call, the answer's
// "error" or "result" turned into an error or the caller's result record.
// Copies share one HTTP client (connection and DNS caches); safe for use by
// many threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "http/http.h"
#include "wire/codec.h"

namespace qx::jsonrpc {

class Client {
 public:
  // endpoint is the full URL, path included ("http://host:port/rpc"). Makes no
  // network traffic; connections open on the first call. The default options
  // are the services' connection settings; tests may shorten the time-outs.
  explicit Client(std::string endpoint, http::ClientOptions options = {});

  // Calls method with params encoded by the wire rules and fills result from
  // the answer's "result".
  template <class P, class R>
  Result<void> call(std::string_view method, const P& params, R& result) const {
    auto answer = callRaw(method, wire::encode(params));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return wire::fromValue(*answer, result);
  }

  // Sends paramsJSON (one JSON value, the single element of "params") and
  // returns the non-null "result" of the answer. When httpStatus is given it
  // receives the answer's HTTP status, or 0 when no answer came (a transport
  // failure), so a caller can tell a temporary failure from a refusal.
  Result<nlohmann::json> callRaw(std::string_view method, std::string paramsJSON, long* httpStatus = nullptr) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::shared_ptr<const http::Client> http_;
};

// A fresh request id: pseudo-random, non-negative, below 2^63. The generator
// is seeded from the clock once and shared by every client.
uint64_t nextRequestId();

}  // namespace qx::jsonrpc
