// A small JSON-RPC 2.0 client over HTTP, the way the feature-flag service is
// spoken to (the other in-house services use the older envelope of
// clients/jsonrpc). One POST per call of
//   {"jsonrpc":"2.0","method":...,"params":...,"id":"<n>"}
// where n counts the client's requests from "1". Safe for use by many threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "http/http.h"
#include "print/quote.h"
#include "wire/codec.h"
#include "wire/reader.h"

namespace qx::rpc {

// An error answered by the service: its text is "rpc: <code> - <message>".
struct Error {
  int64_t Code = 0;
  std::string Message;
  nlohmann::json Data;

  std::string text() const;
  bool operator==(const Error&) const = default;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("code", &Error::Code), field("message", &Error::Message),
                           field("data", &Error::Data));
  }
};

// The client's own error for an answer without a result.
inline const Error ErrNil{-32000, "nil result", nullptr};
// The errors servers of this protocol answer with.
inline const Error ErrContentType{-32001, "rpc server: content type must be application/json", nullptr};
inline const Error ErrHTTPMethod{-32002, "rpc server: http method must be POST", nullptr};
inline const Error ErrRequestJSON{-32700, "rpc server: request json is invalid", nullptr};
inline const Error ErrResultJSON{-32003, "rpc server: result json is invalid", nullptr};
inline const Error ErrVersion{-32004, "rpc server: request jsonrpc version invalid", nullptr};
inline const Error ErrNoMethod{-32005, "rpc server: request must specify rpc method", nullptr};
inline const Error ErrNotImplemented{-32601, "rpc server: rpc method is not implemented", nullptr};

// An answer with a server-side HTTP status (500 to 600). URL is the endpoint
// as configured; text() shows it with any password hidden.
struct HTTPError {
  std::string URL;
  long Code = 0;

  // "rpc: <url> - <code> <reason phrase>"
  std::string text() const;
  // 500, 502, 503 and 504 may pass if the call is made again.
  bool temporary() const;
};

// Why a call failed: always a message; the service's error or the HTTP
// error when the failure was one of those.
struct CallError {
  std::string message;
  std::optional<Error> rpc;
  std::optional<HTTPError> http;

  bool temporary() const { return http && http->temporary(); }
  qx::Error toError() const { return qx::Error{message}; }
};

template <class T = void>
using CallResult = std::expected<T, CallError>;

// What a call is bound by: a time limit for the whole exchange, and a request
// ID to pass on as "X-Request-ID" when not empty.
struct Context {
  std::optional<std::chrono::milliseconds> timeout;
  std::string requestID;

  static Context withTimeout(std::chrono::milliseconds t) { return Context{t, {}}; }
};

struct ClientConfig {
  std::string URL;
  std::string UserAgent;
  // Null: the library's shared client (sharedHTTPClient()).
  std::shared_ptr<const http::Client> HTTPClient;
  // Accept answers whose "jsonrpc" member is not "2.0".
  bool SilenceVersionError = false;
  // Numbers inside "result" are read as their exact decimal text (JSON
  // strings) instead of floating point.
  bool UseNumber = false;
};

// The library's shared HTTP client: 30-second connect time-out and TCP
// keep-alive, IPv4 and IPv6 both tried, up to 200 idle connections, no
// overall limit (each call's context bounds it).
std::shared_ptr<const http::Client> sharedHTTPClient();

class Client {
 public:
  explicit Client(ClientConfig config);

  // Calls method with params and fills result from the answer's "result".
  template <class P, class R>
  CallResult<> call(const Context& ctx, std::string_view method, const P& params, R& result) {
    R direct = result;
    return callRead(
        ctx, method, wire::encode(params),
        [&](wire::Reader& r) {
          if (!wire::detail::Codec<R>::read(r, direct, 0)) return false;
          result = std::move(direct);
          return true;
        },
        [&](const nlohmann::json& v) { return wire::fromValue(v, result); });
  }

  // Sends paramsJSON (any JSON text, "null" included) and returns the
  // answer's non-null "result".
  CallResult<nlohmann::json> callRaw(const Context& ctx, std::string_view method, std::string_view paramsJSON);

  // Like callRaw, with the result read by direct straight from the answer's
  // text, so a large answer is never held as a document. direct reads the
  // one value and returns true only when it took it exactly as fromDocument
  // would take the document of the same text. Any answer it does not take
  // (and every failing one) is read the document way, with callRaw's errors,
  // and the result given to fromDocument, whose error is the call's.
  CallResult<> callRead(const Context& ctx, std::string_view method, std::string_view paramsJSON,
                        const std::function<bool(wire::Reader&)>& direct,
                        const std::function<Result<void>(const nlohmann::json&)>& fromDocument);

  // The HTTP request of the next call (takes a request number).
  http::Request request(const Context& ctx, std::string_view method, std::string_view paramsJSON);

  // "rpc.Ping" with null params; the answer must be the text "PONG".
  CallResult<> ping(const Context& ctx);

  const std::string& url() const { return config_.URL; }

 private:
  // The body of an answer that is neither a server failure nor of another
  // content type.
  CallResult<std::string> send(const Context& ctx, std::string_view method, std::string_view paramsJSON);
  // callRaw's reading of the body.
  CallResult<nlohmann::json> answerOf(std::string_view body) const;
  bool readAnswer(std::string_view body, const std::function<bool(wire::Reader&)>& direct) const;

  ClientConfig config_;
  std::shared_ptr<const http::Client> http_;
  std::shared_ptr<std::atomic<uint64_t>> ids_;
};

// Go's %q form of a text: double quotes, backslash escapes for quotes,
// backslashes and control characters, printable UTF-8 kept.
inline std::string quote(std::string_view s) { return print::quoted(s); }

// The standard reason phrase of an HTTP status, empty when it has none.
std::string_view statusText(long code);

}  // namespace qx::rpc
