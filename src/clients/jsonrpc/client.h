// The JSON-RPC client every in-house service is reached through: one POST of
// {"method": ..., "params": [<params>], "id": <random>} per call, the answer's
// "error" or "result" turned into an error or the caller's result record.
// Copies share one HTTP client (its handle pool and DNS cache); safe for use by
// many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/strings.h"
#include "http/http.h"
#include "wire/codec.h"
#include "wire/json.h"
#include "wire/reader.h"
#include "wire/stream.h"

namespace qx::jsonrpc {

template <class T>
class ListAnswerReader;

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
    auto body = post(method, wire::encode(params));
    if (!body) return std::unexpected(std::move(body.error()));
    return decodeAnswer(*body, result);
  }

  // Like call, returning the result record.
  template <class R, class P>
  Result<R> callFor(std::string_view method, const P& params) const {
    R result{};
    if (auto r = call(method, params, result); !r) return std::unexpected(std::move(r.error()));
    return result;
  }

  // Like call for a result that is a list: a large answer is read straight
  // into the records, never held as a whole document beside them. Errors are
  // those of call, in the same order of precedence.
  template <class P, class T>
  Result<void> callList(std::string_view method, const P& params, std::vector<T>& result) const {
    auto body = post(method, wire::encode(params));
    if (!body) return std::unexpected(std::move(body.error()));
    return decodeListAnswer(*body, result);
  }

  // Like callList, with each element of the list given to onItem as soon as
  // it is read, while the answer still arrives: the answer is never held
  // whole, and a caller that keeps less than the records holds less. When
  // the call fails, the elements given so far are to be dropped; the error
  // is the one callList returns, and so is every element given.
  template <class P, class T>
  Result<void> callListEach(std::string_view method, const P& params, const std::function<void(T&&)>& onItem) const;

  // The answer body of a call turned into the call's outcome: the answer's
  // "error", or its "result" read into result. Read straight from the text
  // when it can be; any answer that does not read that way (every failing
  // one) goes through the document, which gives the error.
  template <class R>
  static Result<void> decodeAnswer(std::string_view body, R& result) {
    R direct = result;
    if (auto outcome = readAnswer(body, direct)) {
      if (!*outcome) return std::unexpected(std::move(outcome->error()));
      result = std::move(direct);
      return {};
    }
    return decodeAnswerDocument(body, result);
  }

  // decodeAnswer by way of the whole document only.
  template <class R>
  static Result<void> decodeAnswerDocument(std::string_view body, R& result) {
    auto answer = answerOf(wire::parseFirst(body));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return wire::fromValue(*answer, result);
  }

  // decodeAnswer for a list result, with the list's elements read one at a
  // time when the answer goes through the document, so that it is never held
  // twice even then.
  template <class T>
  static Result<void> decodeListAnswer(std::string_view body, std::vector<T>& result) {
    std::vector<T> direct;
    if (auto outcome = readAnswer(body, direct)) {
      if (!*outcome) return std::unexpected(std::move(outcome->error()));
      result = std::move(direct);
      return {};
    }
    return decodeListAnswerDocument(body, result);
  }

  // decodeListAnswer by way of the document only. The first given elements
  // of the list were read already (they stand in the body as placeholders)
  // and are left out of result.
  template <class T>
  static Result<void> decodeListAnswerDocument(std::string_view body, std::vector<T>& result, size_t given = 0) {
    std::vector<T> items;
    std::optional<Error> itemError;
    size_t index = 0;
    auto rest = answerOf(wire::parseFirstStreaming(body, "result", [&](nlohmann::json&& v) {
      if (itemError || index++ < given) return;
      T item{};
      if (auto r = wire::fromValue(v, item); !r) {
        itemError = std::move(r.error());
        return;
      }
      items.push_back(std::move(item));
    }));
    if (!rest) return std::unexpected(std::move(rest.error()));
    if (itemError) return std::unexpected(std::move(*itemError));
    // A streamed list is left as an empty array; any other result is decoded
    // (and refused) as call would.
    std::vector<T> unstreamed;
    if (auto r = wire::fromValue(*rest, unstreamed); !r) return r;
    for (auto& x : unstreamed) items.push_back(std::move(x));
    result = std::move(items);
    return {};
  }

  // Sends paramsJSON (one JSON value, the single element of "params") and
  // returns the non-null "result" of the answer. When httpStatus is given it
  // receives the answer's HTTP status, or 0 when no answer came (a transport
  // failure), so a caller can tell a temporary failure from a refusal.
  Result<nlohmann::json> callRaw(std::string_view method, std::string paramsJSON, long* httpStatus = nullptr) const;

  // callRaw for a result that may be a long list: its elements go to
  // onElement as they are read and the returned result is an empty array;
  // a result of another kind is returned whole.
  Result<nlohmann::json> callStreaming(std::string_view method, std::string paramsJSON,
                                       const std::function<void(nlohmann::json&&)>& onElement) const;

  // Many calls of one method at once, as http::Client::sendEach makes them
  // (a few event threads, the callbacks one at a time): call i's params (one
  // JSON value) are appended to the body by params(i, body), at most
  // options.maxInFlight calls are in flight, and done(i, result) is told of
  // each call as it ends, with what callRaw would have returned. Calls
  // abandoned after a stop go to abandoned(i). Returns how many were sent.
  size_t callEach(std::string_view method, size_t count, const std::function<void(size_t, std::string&)>& params,
                  const std::function<void(size_t, Result<nlohmann::json>)>& done,
                  const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const;

  // callEach with each answer read into a result record R as call reads it
  // (straight from the text when it can be), so no document is built for an
  // answer that reads directly.
  template <class R>
  size_t callEachFor(std::string_view method, size_t count, const std::function<void(size_t, std::string&)>& params,
                     const std::function<void(size_t, Result<R>)>& done, const std::function<void(size_t)>& abandoned,
                     const http::EachOptions& options) const {
    return callEachBody(
        method, count, params,
        [&](size_t i, Result<std::string> body) {
          if (!body) return done(i, std::unexpected(std::move(body.error())));
          R result{};
          if (auto r = decodeAnswer(*body, result); !r) return done(i, std::unexpected(std::move(r.error())));
          done(i, std::move(result));
        },
        abandoned, options);
  }

  // A call without the transfer, in the pieces call itself is made of. The
  // request body is appendRequestHead, the params (one JSON value), then
  // appendRequestTail (which draws a fresh id).
  static void appendRequestHead(std::string& body, std::string_view method);
  static void appendRequestTail(std::string& body);
  // The HTTP request every call sends, without its body.
  http::Request requestFrame() const;
  // The answer's non-null "result", or the error the call ends with: the
  // transport's, an HTTP error status's, or the answer's "error".
  static Result<nlohmann::json> resultOf(Result<http::Response> response, long* httpStatus = nullptr);

  const std::string& endpoint() const { return endpoint_; }

 private:
  template <class T>
  friend class ListAnswerReader;

  // The answer's "error" or "result" from a document read from the body.
  static Result<nlohmann::json> answerOf(Result<nlohmann::json> document);

  // The answer read straight from the body into result: none when it must
  // go through the document instead; else the call's outcome (the answer's
  // error, "result is null", or success with result filled).
  template <class R>
  static std::optional<Result<void>> readAnswer(std::string_view body, R& result) {
    wire::Reader r(body);
    if (!r.beginObject()) return std::nullopt;
    nlohmann::json error;
    bool haveResult = false, haveError = false, haveID = false, resultNull = true;
    std::string_view key;
    for (bool first = true; r.nextKey(first, key); first = false) {
      bool ok;
      if (equalFold(key, "result")) {
        ok = !haveResult;
        haveResult = true;
        resultNull = r.peek() == wire::Reader::Kind::Null;
        ok = ok && (resultNull ? r.null() : wire::detail::Codec<R>::read(r, result, 0));
      } else if (equalFold(key, "error")) {
        ok = !haveError && wire::detail::Codec<nlohmann::json>::read(r, error, 0);
        haveError = true;
      } else if (equalFold(key, "id")) {
        uint64_t id = 0;
        ok = !haveID && wire::detail::Codec<uint64_t>::read(r, id, 0);
        haveID = true;
      } else {
        ok = r.skip();
      }
      if (!ok) return std::nullopt;
    }
    if (!r.finish(false)) return std::nullopt;
    if (!error.is_null()) return fail(error.is_string() ? error.get<std::string>() : wire::dump(error));
    if (resultNull) return fail("result is null");
    return Result<void>{};
  }

  // POSTs the request and returns the body of a non-error HTTP answer.
  // With onBody, the body of a non-error answer goes there as it arrives
  // (unless the wire trace is on) and the body returned is empty.
  Result<std::string> post(std::string_view method, std::string paramsJSON, long* httpStatus = nullptr,
                           std::function<void(std::string_view)> onBody = {}) const;
  static Result<std::string> bodyOf(Result<http::Response> response, long* httpStatus);
  // callEach up to the answer's body: done(i, body) gets what post would
  // have returned.
  size_t callEachBody(std::string_view method, size_t count, const std::function<void(size_t, std::string&)>& params,
                      const std::function<void(size_t, Result<std::string>)>& done,
                      const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const;

  std::string endpoint_;
  std::shared_ptr<const http::Client> http_;
};

// The answer of a call whose result is a list, read as it arrives in pieces:
// each element goes to onItem as soon as it is whole and read, and its text
// is dropped. What cannot be read that way (the envelope, and every element
// from the first one that does not read directly) is kept and read at the
// end, as Client::decodeListAnswer reads the whole text, with the same
// outcome and the same error.
template <class T>
class ListAnswerReader {
 public:
  explicit ListAnswerReader(std::function<void(T&&)> onItem)
      : onItem_(std::move(onItem)), split_("result", [this](std::string_view element) {
          // Read as it would be in place: the answer's object and the list hold it.
          wire::Reader r(element, 2);
          T item{};
          if (!wire::detail::Codec<T>::read(r, item, 0) || !r.finish(true)) return false;
          onItem_(std::move(item));
          return true;
        }) {}

  void feed(std::string_view piece) { split_.feed(piece); }

  // The call's outcome; the elements not given yet are given first. When it
  // fails, the elements given so far are to be dropped.
  Result<void> finish() {
    split_.close();
    std::vector<T> rest;
    if (split_.taken() == 0) {
      if (auto r = Client::decodeListAnswer(split_.compact(), rest); !r) return r;
    } else if (wire::Prefilled<T> read{split_.taken(), {}}; auto outcome = Client::readAnswer(split_.compact(), read)) {
      if (!*outcome) return std::unexpected(std::move(outcome->error()));
      rest = std::move(read.rest);
    } else if (auto r = Client::decodeListAnswerDocument(split_.expanded(), rest, split_.taken()); !r) {
      return r;
    }
    for (auto& x : rest) onItem_(std::move(x));
    return {};
  }

 private:
  std::function<void(T&&)> onItem_;
  wire::ListSplitter split_;
};

template <class P, class T>
Result<void> Client::callListEach(std::string_view method, const P& params,
                                  const std::function<void(T&&)>& onItem) const {
  ListAnswerReader<T> reader(onItem);
  auto body = post(method, wire::encode(params), nullptr, [&](std::string_view piece) { reader.feed(piece); });
  if (!body) return std::unexpected(std::move(body.error()));
  reader.feed(*body);  // an answer not streamed (the wire trace is on)
  return reader.finish();
}

// A fresh request id: pseudo-random, non-negative, below 2^63. The generator
// is seeded from the clock once and shared by every client.
uint64_t nextRequestId();

}  // namespace qx::jsonrpc
