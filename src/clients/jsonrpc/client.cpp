/*
 * Builds each JSON-RPC request body by hand as {"method":…,"params":[…],"id":…}, POSTs it through
 * the shared HTTP client, and turns the answer into a result or an error. Every call follows the
 * same path: requestFrame, then appendRequestHead, the params value and appendRequestTail, then
 * send. After that, bodyOf maps transport failures and HTTP error statuses to errors, and answerOf
 * picks the envelope's "error" or "result". Errors leaving post, callEachBody, callRaw and
 * withoutAddressPassword pass through hideAddressPassword first, and request ids come from one
 * mutex-guarded generator shared by all clients.
 */
#include "clients/jsonrpc/client.h"

#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clients/jsonrpc/call.h"
#include "core/redact.h"
#include "http/trace.h"
#include "wire/json.h"
#include "wire/stream.h"

namespace qx::jsonrpc {
namespace {

// The body of an answer with an HTTP error status.
struct HTTPError {
  // The text of the answer's "error" member; bodyOf prefixes it with "jsonrpc: " to make the
  // call's error message.
  std::string Error;
  static constexpr auto wireFields() { return std::make_tuple(wire::field("error", &HTTPError::Error)); }
};

// The answer envelope; "id" is read (so a malformed one fails the call) but
// not compared with the request's.
struct Envelope {
  nlohmann::json Result;
  nlohmann::json Error;
  uint64_t ID = 0;
  static constexpr auto wireFields() {
    using namespace wire;
    return std::make_tuple(field("result", &Envelope::Result), field("error", &Envelope::Error),
                           field("id", &Envelope::ID));
  }
};

// Built once on first use, as a function-local static, and copied into every request by
// requestFrame.
const std::vector<http::Header>& requestHeaders() {
  static const std::vector<http::Header> headers = {
      {"Content-Type", "application/json; charset=utf-8"},
      {"Accept", "application/json"},
      {"Accept-Charset", "utf-8"},
  };
  return headers;
}

// A service may echo the password of its address (the URL's user
// information) in an error answer, percent-decoded or as written: neither
// spelling reaches an error text.
template <class T>
Result<T> hideAddressPassword(Result<T> r, std::string_view endpoint) {
  // Successes, and endpoints with no '@' (and so no user information), return unchanged without
  // parsing the URL.
  if (r || endpoint.find('@') == std::string_view::npos) return r;
  // Only the error's message text is rewritten; each password found in the endpoint is replaced
  // there.
  if (auto passwords = urlPasswords(endpoint); !passwords.empty())
    r.error().message = redactSecrets(std::move(r.error().message), passwords);
  return r;
}

}  // namespace

uint64_t nextRequestId() {
  static std::mutex mu;
  // Seeded once from the system clock's tick count; the mutex below serialises every draw from
  // this one engine across threads and clients.
  static std::mt19937_64 source(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::lock_guard lock(mu);
  // Shifting right by one clears the top bit, so the id stays below 2^63. For example, a draw of
  // 0xFFFFFFFFFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF, which is still non-negative when read as a
  // signed 64-bit number.
  return source() >> 1;
}

// The HTTP client is held by shared_ptr to const, so every copy of this Client uses the same one.
Client::Client(std::string endpoint, http::ClientOptions options)
    : endpoint_(std::move(endpoint)), http_(std::make_shared<const http::Client>(std::move(options))) {}

// The answer's "error" or "result" from a document read from the body.
Result<nlohmann::json> Client::answerOf(Result<nlohmann::json> document) {
  // A body that failed to parse passes its parse error through as the call's error.
  if (!document) return std::unexpected(std::move(document.error()));
  Envelope envelope;
  if (auto r = wire::fromValue(*document, envelope); !r) return std::unexpected(std::move(r.error()));
  // "error" wins over "result": any non-null error fails the call even when a result is present. A
  // string error is used as written; any other value, such as {"code":-1}, becomes its JSON text.
  if (!envelope.Error.is_null()) {
    if (envelope.Error.is_string()) return fail(envelope.Error.get<std::string>());
    return fail(wire::dump(envelope.Error));
  }
  // An absent or null result is also an error, so a successful answer never carries a null result.
  if (envelope.Result.is_null()) return fail("result is null");
  return std::move(envelope.Result);
}

void Client::appendRequestHead(std::string& body, std::string_view method) {
  // The params array is left open; exactly one JSON value must follow before appendRequestTail
  // closes it. For example, method Schema.Get with params {"a":1} gives
  // {"method":"Schema.Get","params":[{"a":1}],"id":N}.
  body += "{\"method\":";
  wire::appendQuoted(body, method);
  body += ",\"params\":[";
}

void Client::appendRequestTail(std::string& body) {
  body += "],\"id\":";
  // Each body draws its own id, so every call in a batch gets a different draw.
  body += std::to_string(nextRequestId());
  body += '}';
}

http::Request Client::requestFrame() const {
  http::Request request;
  request.method = "POST";
  request.url = endpoint_;
  request.headers = requestHeaders();
  return request;
}

Result<std::string> Client::bodyOf(Result<http::Response> response, long* httpStatus) {
  // Set to 0 before anything else, so a transport failure reports status 0.
  if (httpStatus) *httpStatus = 0;
  if (!response) return std::unexpected(std::move(response.error()));
  if (httpStatus) *httpStatus = response->status;

  // For a status of 400 or more, the first JSON value of the body is read as {"error": ...}. If
  // that fails, the message names only the status, for example "jsonrpc: received non json
  // response, with status 502".
  if (response->status >= 400) {
    HTTPError answer;
    auto v = wire::parseFirst(response->body);
    if (!v || !wire::fromValue(*v, answer))
      return fail(fmt::format("jsonrpc: received non json response, with status {}", response->status));
    return fail("jsonrpc: " + answer.Error);
  }
  // Any status below 400 returns the body unparsed.
  return std::move(response->body);
}

Result<nlohmann::json> Client::resultOf(Result<http::Response> response, long* httpStatus) {
  auto body = bodyOf(std::move(response), httpStatus);
  if (!body) return std::unexpected(std::move(body.error()));
  // This static path has no endpoint, so the password is not hidden here.
  return answerOf(wire::parseFirst(*body));
}

Result<std::string> Client::post(std::string_view method, std::string paramsJSON, long* httpStatus,
                                 std::function<void(std::string_view)> onBody) const {
  http::Request request = requestFrame();
  // The trace shows whole answers, so with it on the answer is held.
  if (!http::traceEnabled()) request.onBody = std::move(onBody);
  std::string& body = request.body;
  // The 64 extra bytes cover the fixed envelope text and the id's digits, so the body is usually
  // allocated once.
  body.reserve(paramsJSON.size() + method.size() + 64);
  appendRequestHead(body, method);
  body += paramsJSON;
  appendRequestTail(body);
  return hideAddressPassword(bodyOf(http_->send(request), httpStatus), endpoint_);
}

size_t Client::callEachBody(std::string_view method, size_t count,
                            const std::function<void(size_t, std::string&)>& params,
                            const std::function<void(size_t, Result<std::string>)>& done,
                            const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const {
  return http_->sendEach(
      requestFrame(), count,
      [&](size_t i, std::string& body) {
        appendRequestHead(body, method);
        params(i, body);
        appendRequestTail(body);
      },
      [&](size_t i, Result<http::Response> response) {
        // No HTTP status is collected per call. The password is hidden before done sees each
        // result.
        done(i, hideAddressPassword(bodyOf(std::move(response), nullptr), endpoint_));
      },
      abandoned,
      options);
}

Error Client::withoutAddressPassword(Error error) const {
  // The error is wrapped in a Result only so that the same hiding routine can be reused; its error
  // is returned.
  Result<void> r = std::unexpected(std::move(error));
  return hideAddressPassword(std::move(r), endpoint_).error();
}

Result<nlohmann::json> Client::callRaw(std::string_view method, std::string paramsJSON, long* httpStatus) const {
  auto body = post(method, std::move(paramsJSON), httpStatus);
  if (!body) return std::unexpected(std::move(body.error()));
  // The answer's own "error" may echo the password too. post hid it only in transport and
  // HTTP-status errors, so it is hidden again here.
  return hideAddressPassword(answerOf(wire::parseFirst(*body)), endpoint_);
}

}  // namespace qx::jsonrpc
