// The bodies of jsonrpc::Client's typed calls: params encoded and answers read
// by the record codecs (wire/codec.h). Included by the files that make calls
// (clients/*/client.cpp, the tests, the fuzz targets), never by a header that
// commands or the data layer include, so that only they compile the codecs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/jsonrpc/client.h"
#include "core/result.h"
#include "core/strings.h"
#include "wire/codec.h"
#include "wire/json.h"
#include "wire/reader.h"
#include "wire/stream.h"

namespace qx::jsonrpc {

template <class P, class R>
Result<void> Client::call(std::string_view method, const P& params, R& result) const {
  auto body = post(method, wire::encode(params));
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto r = decodeAnswer(*body, result); !r) return std::unexpected(withoutAddressPassword(std::move(r.error())));
  return {};
}

template <class R, class P>
Result<R> Client::callFor(std::string_view method, const P& params) const {
  R result{};
  if (auto r = call(method, params, result); !r) return std::unexpected(std::move(r.error()));
  return result;
}

template <class R>
Result<void> Client::decodeAnswer(std::string_view body, R& result) {
  R direct = result;
  if (auto outcome = readAnswer(body, direct)) {
    if (!*outcome) return std::unexpected(std::move(outcome->error()));
    result = std::move(direct);
    return {};
  }
  return decodeAnswerDocument(body, result);
}

template <class R>
Result<void> Client::decodeAnswerDocument(std::string_view body, R& result) {
  auto answer = answerOf(wire::parseFirst(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return wire::fromValue(*answer, result);
}

template <class T>
Result<void> Client::decodeListAnswer(std::string_view body, std::vector<T>& result) {
  std::vector<T> direct;
  if (auto outcome = readAnswer(body, direct)) {
    if (!*outcome) return std::unexpected(std::move(outcome->error()));
    result = std::move(direct);
    return {};
  }
  return decodeListAnswerDocument(body, result);
}

template <class T>
Result<void> Client::decodeListAnswerDocument(std::string_view body, std::vector<T>& result, size_t given) {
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

template <class R>
size_t Client::callEachFor(std::string_view method, size_t count,
                           const std::function<void(size_t, std::string&)>& params,
                           const std::function<void(size_t, Result<R>)>& done,
                           const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const {
  return callEachBody(
      method, count, params,
      [&](size_t i, Result<std::string> body) {
        if (!body) return done(i, std::unexpected(std::move(body.error())));
        R result{};
        if (auto r = decodeAnswer(*body, result); !r)
          return done(i, std::unexpected(withoutAddressPassword(std::move(r.error()))));
        done(i, std::move(result));
      },
      abandoned, options);
}

template <class R>
std::optional<Result<void>> Client::readAnswer(std::string_view body, R& result) {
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

}  // namespace qx::jsonrpc
