/*
 * Implements JSON-RPC 2.0 over HTTP POST. request builds the envelope with a string id that
 * increases per client. send posts it and turns transport failures, statuses 500 to 600 and
 * non-JSON content types into CallErrors. callRaw parses the whole answer with answerOf. callRead
 * first tries readAnswer, which streams "result" into a reader supplied by the caller, and falls
 * back to the document path when that fails. answerOf checks the version, turns an "error" member
 * into an Error, and rejects a null result with ErrNil.
 */
#include "clients/featureflags/rpc.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/redact.h"
#include "core/strings.h"
#include "http/status.h"
#include "wire/codec.h"
#include "wire/json.h"
#include "wire/reader.h"

namespace qx::rpc {
namespace {

constexpr std::string_view kVersion = "2.0";

// The answer envelope. "result" and "error" are taken as JSON values and read
// further by the call; "id" is read but not compared with the request's.
struct Response {
  std::string Version;
  nlohmann::json Result;
  nlohmann::json Err;
  std::optional<std::string> ID;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("jsonrpc", &Response::Version), field("result", &Response::Result),
                           field("error", &Response::Err), field("id", &Response::ID));
  }
};

// An "error" member: an object with code, message and data, or a bare text
// that stands for code -1.
Result<Error> readError(const nlohmann::json& v) {
  // A bare string stands for an error with code -1 and null data; for example, "error":"boom"
  // gives Error{-1, "boom"}.
  if (v.is_string()) return Error{-1, v.get<std::string>(), nullptr};
  // Numbers, arrays and booleans fail, and the message names the JSON type that was found.
  if (!v.is_object()) return fail("json: cannot unmarshal " + std::string(v.type_name()) + " into field error");
  Error e;
  if (auto r = wire::fromValue(v, e); !r) return std::unexpected(r.error());
  return e;
}

// Builds the document of an answer with every number inside the top-level
// "result" member kept as its decimal text: the useNumber reading.
class NumberTextSax {
 public:
  using json = nlohmann::json;
  // The DOM builder is created with exceptions on, so parse errors throw and are caught in
  // parseNumbersAsText.
  explicit NumberTextSax(json& out) : dom_(out, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) {
    if (inResult()) return asText(std::to_string(v));
    return dom_.number_integer(v);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (inResult()) return asText(std::to_string(v));
    return dom_.number_unsigned(v);
  }
  // The original lexeme s is kept, so "1.50" stays "1.50" rather than being reformatted from the
  // double.
  bool number_float(json::number_float_t v, const json::string_t& s) {
    if (inResult()) return asText(s);
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    ++depth_;
    return dom_.start_object(n);
  }
  // Members of the envelope itself (depth 1) name the value that follows.
  bool key(json::string_t& k) {
    // Only envelope-level keys are recorded, so keys nested inside "result" do not change topKey_.
    // In {"result":5,"id":3}, the 5 becomes the text "5" and the 3 stays a number.
    if (depth_ == 1) topKey_ = k;
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    ++depth_;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class E>
  bool parse_error(std::size_t pos, const std::string& token, const E& ex) {
    return dom_.parse_error(pos, token, ex);
  }

 private:
  // The key is compared without regard to case, so "Result" also turns its numbers into text.
  bool inResult() const { return depth_ >= 1 && equalFold(topKey_, "result"); }
  bool asText(std::string s) { return dom_.string(s); }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  std::string topKey_;
};

// Returns the plain reading's error when it fails. Otherwise that document is discarded and the
// body is parsed again through the SAX handler.
Result<nlohmann::json> parseNumbersAsText(std::string_view body) {
  // The plain reading first: it applies the depth limit and gives the usual
  // error texts.
  if (auto plain = wire::parseFirst(body); !plain) return plain;
  try {
    nlohmann::json out;
    NumberTextSax sax(out);
    // The non-strict mode means text after the first value does not make the parse fail.
    nlohmann::json::sax_parse(body, &sax, nlohmann::json::input_format_t::json, false);
    return out;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

// Returns the media type without parameters, lower-cased and trimmed. For example,
// "Application/JSON ; charset=utf-8" becomes "application/json". A header that starts with ';' is
// kept whole.
std::string contentType(const http::Response& r) {
  std::string ct = r.header("Content-Type").value_or("");
  if (auto semi = ct.find(';'); semi != std::string::npos && semi > 0) ct.resize(semi);
  ct = lowerAscii(ct);
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!ct.empty() && blank(ct.back())) ct.pop_back();
  ct.erase(ct.begin(), std::find_if_not(ct.begin(), ct.end(), blank));
  return ct;
}

CallError plain(std::string message) { return CallError{std::move(message), {}, {}}; }

}  // namespace

// For example, Error{-32601, "method not found"} gives "rpc: -32601 - method not found".
std::string Error::text() const { return fmt::format("rpc: {} - {}", Code, Message); }

// Messages name the endpoint with the password of its user information
// hidden, as the transport's own errors do.
std::string HTTPError::text() const {
  return fmt::format("rpc: {} - {} {}", redactURL(URL), Code, statusText(Code));
}

// Only these four statuses count as temporary; 501 and 505 to 600 do not.
bool HTTPError::temporary() const { return Code == 500 || Code == 502 || Code == 503 || Code == 504; }

std::shared_ptr<const http::Client> sharedHTTPClient() {
  // Never destroyed: background refreshes may still use it while the process
  // ends.
  static const auto* shared = new std::shared_ptr<const http::Client>(std::make_shared<const http::Client>(
      http::ClientOptions{.connectTimeout = std::chrono::seconds(30),
                          // No limit of its own: every call passes its deadline.
                          .totalTimeout = std::chrono::milliseconds(0),
                          .keepAlive = std::chrono::seconds(30),
                          .dnsCache = std::chrono::seconds(60),
                          .maxIdleConnections = 200,
                          .preferIPv4 = false,
                          .userAgent = ""}));
  // A function-local static, so the first caller builds it and every later caller shares it.
  return *shared;
}

// The id counter sits behind a shared_ptr, so copies of a Client draw ids from one counter.
Client::Client(ClientConfig config)
    : config_(std::move(config)),
      http_(config_.HTTPClient ? config_.HTTPClient : sharedHTTPClient()),
      ids_(std::make_shared<std::atomic<uint64_t>>(0)) {}

http::Request Client::request(const Context& ctx, std::string_view method, std::string_view paramsJSON) {
  // fetch_add returns the previous value, so the first request's id is "1".
  const uint64_t id = ids_->fetch_add(1) + 1;
  http::Request req;
  req.method = "POST";
  req.url = config_.URL;
  std::string& body = req.body;
  body.reserve(paramsJSON.size() + method.size() + 64);
  body += "{\"jsonrpc\":\"2.0\",\"method\":";
  // The method name is escaped as a JSON string, while paramsJSON is spliced in verbatim and so
  // must already be JSON text. A ping body reads
  // {"jsonrpc":"2.0","method":"rpc.Ping","params":null,"id":"1"}.
  wire::appendQuoted(body, method);
  body += ",\"params\":";
  body += paramsJSON;
  body += ",\"id\":\"";
  body += std::to_string(id);
  body += "\"}";
  // The HTTP layer sets Content-Length from the body.
  req.headers = {{"Accept", "application/json; charset=utf-8"},
                 {"Content-Type", "application/json; charset=utf-8"},
                 {"User-Agent", config_.UserAgent}};
  if (!ctx.requestID.empty()) req.headers.push_back({"X-Request-ID", ctx.requestID});
  req.timeout = ctx.timeout;
  return req;
}

CallResult<std::string> Client::send(const Context& ctx, std::string_view method, std::string_view paramsJSON) {
  const http::Request req = request(ctx, method, paramsJSON);
  auto response = http_->send(req);
  if (!response) return std::unexpected(plain("sending request: " + response.error().message));

  // Statuses 500 through 600 become an HTTPError. Other statuses, 4xx included, go on to the
  // content-type check, and a JSON body is then read as an ordinary answer.
  if (response->status >= 500 && response->status <= 600) {
    HTTPError e{config_.URL, response->status};
    return std::unexpected(CallError{e.text(), {}, e});
  }
  // For example, a "text/html" reply fails with its type, the redacted URL and the status in the
  // message.
  if (const std::string ct = contentType(*response); ct != "application/json")
    return std::unexpected(plain(fmt::format("rpc: bad content type (content-type={} url={} status={})", quote(ct),
                                             quote(redactURL(config_.URL)), response->status)));
  return std::move(response->body);
}

CallResult<nlohmann::json> Client::callRaw(const Context& ctx, std::string_view method, std::string_view paramsJSON) {
  auto body = send(ctx, method, paramsJSON);
  if (!body) return std::unexpected(std::move(body.error()));
  return answerOf(*body);
}

CallResult<> Client::callRead(const Context& ctx, std::string_view method, std::string_view paramsJSON,
                              const std::function<bool(wire::Reader&)>& direct,
                              const std::function<Result<void>(const nlohmann::json&)>& fromDocument) {
  auto body = send(ctx, method, paramsJSON);
  if (!body) return std::unexpected(std::move(body.error()));
  // The fast path is skipped under UseNumber. Any answer readAnswer declines is parsed again from
  // the start by answerOf, which produces the specific error.
  if (!config_.UseNumber && readAnswer(*body, direct)) return {};
  auto answer = answerOf(*body);
  // The body text is released before fromDocument builds the caller's data from the document.
  body->clear();
  body->shrink_to_fit();
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A conversion failure becomes a plain CallError carrying only its message.
  if (auto r = fromDocument(*answer); !r) return std::unexpected(plain(r.error().message));
  return {};
}

// Only the plain successful answer: a "2.0" envelope (or any version when
// version errors are silenced) with a result that direct reads and no
// error. Any other answer is left to answerOf.
bool Client::readAnswer(std::string_view body, const std::function<bool(wire::Reader&)>& direct) const {
  wire::Reader r(body);
  if (!r.beginObject()) return false;
  std::string version;
  std::optional<std::string> id;
  bool haveVersion = false, haveResult = false, haveError = false, haveID = false;
  std::string_view key;
  // Keys match without regard to case. A repeated known key, a non-null "error", a null "result"
  // or a result that direct rejects all make it decline. Unknown keys are skipped.
  for (bool first = true; r.nextKey(first, key); first = false) {
    bool ok;
    if (equalFold(key, "jsonrpc")) {
      ok = !haveVersion && wire::detail::Codec<std::string>::read(r, version, 0);
      haveVersion = true;
    } else if (equalFold(key, "result")) {
      ok = !haveResult && r.peek() != wire::Reader::Kind::Null && direct(r);
      haveResult = true;
    } else if (equalFold(key, "error")) {
      ok = !haveError && r.null();
      haveError = true;
    } else if (equalFold(key, "id")) {
      ok = !haveID && wire::detail::Codec<std::optional<std::string>>::read(r, id, 0);
      haveID = true;
    } else {
      ok = r.skip();
    }
    if (!ok) return false;
  }
  // Without a "result" member the answer is declined, so answerOf reports ErrNil.
  return r.finish(false) && haveResult && (version == kVersion || config_.SilenceVersionError);
}

CallResult<nlohmann::json> Client::answerOf(std::string_view body) const {
  // UseNumber keeps numbers inside "result" as decimal text.
  auto doc = config_.UseNumber ? parseNumbersAsText(body) : wire::parseFirst(body);
  if (!doc) return std::unexpected(plain("decoding response: " + doc.error().message));
  Response envelope;
  if (auto r = wire::fromValue(*doc, envelope); !r)
    return std::unexpected(plain("decoding response: " + r.error().message));
  std::optional<Error> answered;
  // The error is decoded before the version check, so a malformed error wins over a version
  // mismatch. A mismatch then wins over a well-formed error, and a well-formed error wins over a
  // null result.
  if (!envelope.Err.is_null()) {
    auto e = readError(envelope.Err);
    if (!e) return std::unexpected(plain("decoding response: " + e.error().message));
    answered = std::move(*e);
  }
  if (envelope.Version != kVersion && !config_.SilenceVersionError)
    return std::unexpected(plain(fmt::format("rpc: jsonrpc version mismatch (server={} client={})",
                                             quote(envelope.Version), quote(kVersion))));
  if (answered) return std::unexpected(CallError{answered->text(), answered, {}});
  // A null or absent result with no error gives ErrNil.
  if (envelope.Result.is_null()) return std::unexpected(CallError{ErrNil.text(), ErrNil, {}});
  return std::move(envelope.Result);
}

CallResult<> Client::ping(const Context& ctx) {
  auto answer = callRaw(ctx, "rpc.Ping", "null");
  if (!answer) {
    CallError e = std::move(answer.error());
    e.message = fmt::format("pinging {}: {}", quote(redactURL(config_.URL)), e.message);
    return std::unexpected(std::move(e));
  }
  // A string result is compared as is; any other value is compared as its dumped JSON, so a result
  // of 1 gives "1" and fails.
  const std::string got = answer->is_string() ? answer->get<std::string>() : wire::dump(*answer);
  if (got != "PONG") return std::unexpected(plain(fmt::format("expected \"PONG\" received {}", quote(got))));
  return {};
}

std::string_view statusText(long code) { return http::statusText(code); }

}  // namespace qx::rpc
