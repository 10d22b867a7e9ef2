// The JSON-RPC client every in-house service is reached through: one POST of
// {"method": ..., "params": [<params>], "id": <random>} per call, the answer's
// "error" or "result" turned into an error or the caller's result record.
// Copies share one HTTP client (its handle pool and DNS cache); safe for use by
// many threads at once.
//
// This header is light on purpose (commands and the data layer hold clients):
// it declares the typed calls, whose bodies (the record codecs, the JSON
// library) are in clients/jsonrpc/call.h, included only where calls are made
// (clients/*/client.cpp and tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "http/http.h"

namespace qx::jsonrpc {

template <class T>
class ListAnswerReader;

class Client {
 public:
  // endpoint is the full URL, path included ("http://host:port/rpc"). Makes no
  // network traffic; connections open on the first call. The default options
  // are the services' connection settings; tests may shorten the time-outs.
  explicit Client(std::string endpoint, http::ClientOptions options = {});

  // The ways to make a call (ARCHITECTURE.md, "Reading an answer", says which
  // reading path serves which):
  //   call, callFor      one call, its result read into a record;
  //   callListEach       one call whose result is a long list, each element
  //                      given as soon as it is read;
  //   callEachFor        many calls of one method at once;
  //   callRaw            one call, its result as a JSON document.

  // Calls method with params encoded by the wire rules and fills result from
  // the answer's "result".
  template <class P, class R>
  Result<void> call(std::string_view method, const P& params, R& result) const;

  // Like call, returning the result record.
  template <class R, class P>
  Result<R> callFor(std::string_view method, const P& params) const;

  // Like call for a result that is a list, with each element of the list
  // given to onItem as soon as it is read, while the answer still arrives:
  // the answer is never held whole, and a caller that keeps less than the
  // records holds less. When the call fails, the elements given so far are
  // to be dropped; the error is the one call returns, and so is every
  // element given.
  template <class P, class T>
  Result<void> callListEach(std::string_view method, const P& params, const std::function<void(T&&)>& onItem) const;

  // The answer body of a call turned into the call's outcome: the answer's
  // "error", or its "result" read into result. Read straight from the text
  // when it can be; any answer that does not read that way (every failing
  // one) goes through the document, which gives the error.
  template <class R>
  static Result<void> decodeAnswer(std::string_view body, R& result);

  // decodeAnswer by way of the whole document only.
  template <class R>
  static Result<void> decodeAnswerDocument(std::string_view body, R& result);

  // decodeAnswer for a list result, with the list's elements read one at a
  // time when the answer goes through the document, so that it is never held
  // twice even then.
  template <class T>
  static Result<void> decodeListAnswer(std::string_view body, std::vector<T>& result);

  // decodeListAnswer by way of the document only. The first given elements
  // of the list were read already (they stand in the body as placeholders)
  // and are left out of result.
  template <class T>
  static Result<void> decodeListAnswerDocument(std::string_view body, std::vector<T>& result, size_t given = 0);

  // Sends paramsJSON (one JSON value, the single element of "params") and
  // returns the non-null "result" of the answer. When httpStatus is given it
  // receives the answer's HTTP status, or 0 when no answer came (a transport
  // failure), so a caller can tell a temporary failure from a refusal.
  Result<nlohmann::json> callRaw(std::string_view method, std::string paramsJSON, long* httpStatus = nullptr) const;

  // Many calls of one method at once, as http::Client::sendEach makes them
  // (a few event threads, the callbacks one at a time): call i's params (one
  // JSON value) are appended to the body by params(i, body), at most
  // options.maxInFlight calls are in flight, and done(i, result) is told of
  // each call as it ends, with each answer read into a result record R as
  // call reads it (straight from the text when it can be, so no document is
  // built for an answer that reads directly). Calls abandoned after a stop
  // go to abandoned(i). Returns how many were sent.
  template <class R>
  size_t callEachFor(std::string_view method, size_t count, const std::function<void(size_t, std::string&)>& params,
                     const std::function<void(size_t, Result<R>)>& done, const std::function<void(size_t)>& abandoned,
                     const http::EachOptions& options) const;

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
  static std::optional<Result<void>> readAnswer(std::string_view body, R& result);

  // POSTs the request and returns the body of a non-error HTTP answer.
  // With onBody, the body of a non-error answer goes there as it arrives
  // (unless the wire trace is on) and the body returned is empty.
  Result<std::string> post(std::string_view method, std::string paramsJSON, long* httpStatus = nullptr,
                           std::function<void(std::string_view)> onBody = {}) const;
  static Result<std::string> bodyOf(Result<http::Response> response, long* httpStatus);
  // An answer's error with the address password hidden in both its spellings
  // (a service may echo it in a method error too).
  Error withoutAddressPassword(Error error) const;
  // callEachFor up to the answer's body: done(i, body) gets what post would
  // have returned.
  size_t callEachBody(std::string_view method, size_t count, const std::function<void(size_t, std::string&)>& params,
                      const std::function<void(size_t, Result<std::string>)>& done,
                      const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const;

  std::string endpoint_;
  std::shared_ptr<const http::Client> http_;
};

// A fresh request id: pseudo-random, non-negative, below 2^63. The generator
// is seeded from the clock once and shared by every client.
uint64_t nextRequestId();

}  // namespace qx::jsonrpc
