// Records to and from JSON by their field tables (see wire/field.h), with the
// rules the services share:
//   writing: members in field order; kOmitEmpty members left out when empty;
//     absent optionals, lists and maps as null; map members sorted by key;
//     times as RFC 3339 with as many fractional digits as needed;
//   reading: keys match fields without regard to case (an exact match wins),
//     unknown keys are ignored, a missing or null key leaves the field as it
//     is (absent for optionals), a value of the wrong type is an error naming
//     the key.
// Supported field types: std::string, bool, integers, double, qx::Time,
// std::optional<T>, List<T>, Map<T>, std::vector<T>, std::map<std::string, T>,
// nlohmann::json and JsonValue (kept exactly as read) and records.
// std::string_view and string literals can be written but not read.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/strings.h"
#include "core/time.h"
#include "wire/field.h"
#include "wire/json.h"
#include "wire/reader.h"
#include "wire/value.h"

namespace qx::wire {

template <class T>
struct Prefilled {
  size_t given = 0;
  std::vector<T> rest;
};

namespace detail {

using ordered = nlohmann::ordered_json;
using value = nlohmann::json;

// Where a read is and the first error met: the keys leading to the value being
// read, so an error names the member that did not fit.
class DecodeContext {
 public:
  std::vector<std::string_view> path;
  std::optional<Error> error;

  // "json: cannot unmarshal string into field vacuum.enabled of type bool"
  bool mismatch(const value& v, std::string_view type);
  // A kQuoted member whose text is not a value of its type.
  bool badQuoted(std::string_view text, std::string_view type);
  // Any other failure, prefixed with the place it happened.
  bool failAt(std::string_view message);
};

std::string integerTypeName(bool isSigned, size_t bytes);

// The direct reading from text (wire/reader.h) that each codec offers beside
// decode: read fills out exactly as decode would fill it from the document
// of the same text, or returns false when decode would fail (or the reader
// gave up); the caller then decodes the document to learn the error.
// Integer tokens as the document reader classes them: negative ones are
// signed, others unsigned, and either is a float when out of 64-bit range.
bool readInteger(std::string_view token, int64_t& i, uint64_t& u, bool& isSigned);
// A float token (or an integer token beyond 64 bits) as the document reader
// converts it; false when out of range.
bool readFloat(std::string_view token, double& out);

template <class T>
struct Codec;

template <class T>
inline constexpr bool kIsContainer = false;
template <class T>
inline constexpr bool kIsContainer<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsContainer<std::map<std::string, T>> = true;

template <>
struct Codec<std::string> {
  static ordered encode(const std::string& v, unsigned) { return v; }
  static bool empty(const std::string& v) { return v.empty(); }
  static bool decode(const value& v, std::string& out, unsigned, DecodeContext& ctx) {
    if (v.is_null()) return true;
    if (!v.is_string()) return ctx.mismatch(v, "string");
    out = v.get_ref<const std::string&>();
    return true;
  }
  static bool read(Reader& r, std::string& out, unsigned) {
    switch (r.peek()) {
      case Reader::Kind::Null: return r.null();
      case Reader::Kind::String: {
        std::string_view s;
        if (!r.string(s)) return false;
        out.assign(s);
        return true;
      }
      default: return r.fail();
    }
  }
};

// Texts that are only written: parameters given as literals or views.
template <>
struct Codec<std::string_view> {
  static ordered encode(std::string_view v, unsigned) { return std::string(v); }
  static bool empty(std::string_view v) { return v.empty(); }
};

template <size_t N>
struct Codec<char[N]> {
  static ordered encode(const char (&v)[N], unsigned) { return std::string(v, strnlen(v, N)); }
  static bool empty(const char (&v)[N]) { return v[0] == 0; }
};

// The text of a kQuoted member as its value: "true" or "false" for a bool,
// otherwise the whole text one number (a float read as a double first).
template <class T>
bool parseQuoted(std::string_view s, T& out) {
  if constexpr (std::same_as<T, bool>) {
    if (s != "true" && s != "false") return false;
    out = s == "true";
    return true;
  } else {
    std::conditional_t<std::floating_point<T>, double, T> x{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return false;
    out = static_cast<T>(x);
    return true;
  }
}

// A number as the document reader holds it: an integer token within 64 bits
// as a signed (when negative) or unsigned integer, any other as a double.
struct NumberValue {
  bool isInteger = false, isSigned = false;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;

  template <class T>
  T as() const {
    if (!isInteger) return static_cast<T>(d);
    return isSigned ? static_cast<T>(i) : static_cast<T>(u);
  }
};

// The next number; false when it is not one or, as a double, out of range.
inline bool readNumber(Reader& r, NumberValue& n) {
  std::string_view token;
  bool integer = false;
  if (!r.number(token, integer)) return false;
  n.isInteger = integer && readInteger(token, n.i, n.u, n.isSigned);
  return n.isInteger || readFloat(token, n.d) || r.fail();
}

// Bools and numbers: null leaves the member as it is; a string is taken only
// by a kQuoted member, its text being the value; a value of the member's own
// JSON kind (Own::kKind) is Own's to take (decodeOwn, readOwn). A mismatch
// names the type as Own::name() gives it.
template <class T, class Own>
struct ScalarCodec {
  static bool decode(const value& v, T& out, unsigned flags, DecodeContext& ctx) {
    if (v.is_null()) return true;
    if ((flags & kQuoted) && v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      if (!parseQuoted(s, out)) return ctx.badQuoted(s, Own::name());
      return true;
    }
    return Own::decodeOwn(v, out, ctx);
  }
  static bool read(Reader& r, T& out, unsigned flags) {
    switch (const Reader::Kind kind = r.peek()) {
      case Reader::Kind::Null: return r.null();
      case Reader::Kind::String: {
        std::string_view s;
        if (!(flags & kQuoted) || !r.string(s) || !parseQuoted(s, out)) return r.fail();
        return true;
      }
      default: return kind == Own::kKind ? Own::readOwn(r, out) : r.fail();
    }
  }
};

template <>
struct Codec<bool> : ScalarCodec<bool, Codec<bool>> {
  static constexpr Reader::Kind kKind = Reader::Kind::Bool;
  static std::string_view name() { return "bool"; }
  static ordered encode(bool v, unsigned flags) {
    if (flags & kQuoted) return v ? "true" : "false";
    return v;
  }
  static bool empty(bool v) { return !v; }
  static bool decodeOwn(const value& v, bool& out, DecodeContext& ctx) {
    if (!v.is_boolean()) return ctx.mismatch(v, name());
    out = v.get<bool>();
    return true;
  }
  static bool readOwn(Reader& r, bool& out) { return r.boolean(out); }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Codec<T> : ScalarCodec<T, Codec<T>> {
  static constexpr Reader::Kind kKind = Reader::Kind::Number;
  static std::string name() { return integerTypeName(std::is_signed_v<T>, sizeof(T)); }
  static ordered encode(T v, unsigned flags) {
    if (flags & kQuoted) return std::to_string(v);
    if constexpr (std::is_signed_v<T>) {
      return static_cast<int64_t>(v);
    } else {
      return static_cast<uint64_t>(v);
    }
  }
  static bool empty(T v) { return v == 0; }
  // Floats are refused even when whole: the services write integers as
  // integers, and 1e2 or 1.0 in an integer member is a fault to report.
  static bool decodeOwn(const value& v, T& out, DecodeContext& ctx) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      if (!std::in_range<T>(u)) return ctx.mismatch(v, name());
      out = static_cast<T>(u);
      return true;
    }
    if (v.is_number_integer()) {
      const auto i = v.get<int64_t>();
      if (!std::in_range<T>(i)) return ctx.mismatch(v, name());
      out = static_cast<T>(i);
      return true;
    }
    return ctx.mismatch(v, name());
  }
  static bool readOwn(Reader& r, T& out) {
    NumberValue n;
    if (!readNumber(r, n) || !n.isInteger) return r.fail();
    if (n.isSigned ? !std::in_range<T>(n.i) : !std::in_range<T>(n.u)) return r.fail();
    out = n.as<T>();
    return true;
  }
};

template <std::floating_point T>
struct Codec<T> : ScalarCodec<T, Codec<T>> {
  static constexpr Reader::Kind kKind = Reader::Kind::Number;
  static std::string_view name() { return "float64"; }
  static ordered encode(T v, unsigned flags) {
    if (flags & kQuoted) return formatFloat(static_cast<double>(v));
    return static_cast<double>(v);
  }
  static bool empty(T v) { return v == 0; }
  static bool decodeOwn(const value& v, T& out, DecodeContext& ctx) {
    if (!v.is_number()) return ctx.mismatch(v, name());
    out = v.get<T>();
    return true;
  }
  static bool readOwn(Reader& r, T& out) {
    NumberValue n;
    if (!readNumber(r, n)) return r.fail();
    out = n.as<T>();
    return true;
  }
};

template <>
struct Codec<Time> {
  static ordered encode(const Time& v, unsigned) { return v.rfc3339Nano(); }
  static bool empty(const Time&) { return false; }
  static bool decode(const value& v, Time& out, unsigned, DecodeContext& ctx) {
    if (v.is_null()) return true;
    if (!v.is_string()) return ctx.mismatch(v, "time");
    auto t = parseRFC3339(v.get_ref<const std::string&>());
    if (!t) return ctx.failAt(t.error().message);
    out = std::move(*t);
    return true;
  }
  static bool read(Reader& r, Time& out, unsigned) {
    switch (r.peek()) {
      case Reader::Kind::Null: return r.null();
      case Reader::Kind::String: {
        std::string_view s;
        if (!r.string(s)) return false;
        auto t = parseRFC3339(s);
        if (!t) return r.fail();
        out = std::move(*t);
        return true;
      }
      default: return r.fail();
    }
  }
};

template <>
struct Codec<nlohmann::json> {
  static ordered encode(const value& v, unsigned) { return ordered(v); }
  static bool empty(const value& v) { return v.is_null(); }
  static bool decode(const value& v, value& out, unsigned, DecodeContext&) {
    out = v;
    return true;
  }
  // The value's text is read over, then given to the document reader, so a
  // kept value is exactly the one the document would hold.
  static bool read(Reader& r, value& out, unsigned) {
    std::string_view span;
    if (!r.skip(span)) return false;
    auto v = parse(span);
    if (!v) return r.fail();
    out = std::move(*v);
    return true;
  }
};

// A free-form member read and written as the JSON value it holds.
template <>
struct Codec<JsonValue> {
  static ordered encode(const JsonValue& v, unsigned flags) { return Codec<value>::encode(v.get(), flags); }
  static bool empty(const JsonValue& v) { return v.isNull(); }
  static bool decode(const value& v, JsonValue& out, unsigned flags, DecodeContext& ctx) {
    return Codec<value>::decode(v, out.get(), flags, ctx);
  }
  static bool read(Reader& r, JsonValue& out, unsigned flags) { return Codec<value>::read(r, out.get(), flags); }
};

template <class T>
struct Codec<std::optional<T>> {
  static ordered encode(const std::optional<T>& v, unsigned flags) {
    if (!v) return nullptr;
    return Codec<T>::encode(*v, flags);
  }
  // An optional list or map counts as empty when absent or without entries;
  // any other present value is not empty, whatever it holds.
  static bool empty(const std::optional<T>& v) {
    if (!v) return true;
    if constexpr (kIsContainer<T>) return v->empty();
    return false;
  }
  static bool decode(const value& v, std::optional<T>& out, unsigned flags, DecodeContext& ctx) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return Codec<T>::decode(v, *out, flags, ctx);
  }
  static bool read(Reader& r, std::optional<T>& out, unsigned flags) {
    if (r.peek() == Reader::Kind::Null) {
      out.reset();
      return r.null();
    }
    if (!out) out.emplace();
    return Codec<T>::read(r, *out, flags);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static ordered encode(const std::vector<T>& v, unsigned) {
    ordered a = ordered::array();
    auto& items = a.get_ref<ordered::array_t&>();
    items.reserve(v.size());
    for (const auto& x : v) items.push_back(Codec<T>::encode(x, 0));
    return a;
  }
  static bool empty(const std::vector<T>& v) { return v.empty(); }
  static bool decode(const value& v, std::vector<T>& out, unsigned, DecodeContext& ctx) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return ctx.mismatch(v, "array");
    const auto& items = v.get_ref<const value::array_t&>();
    std::vector<T> result(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      if (!Codec<T>::decode(items[i], result[i], 0, ctx)) return false;
    out = std::move(result);
    return true;
  }
  static bool read(Reader& r, std::vector<T>& out, unsigned) {
    switch (r.peek()) {
      case Reader::Kind::Null:
        out.clear();
        return r.null();
      case Reader::Kind::Array: {
        if (!r.beginArray()) return false;
        std::vector<T> result;
        for (bool first = true; r.nextElement(first); first = false)
          if (!Codec<T>::read(r, result.emplace_back(), 0)) return false;
        if (r.failed()) return false;
        out = std::move(result);
        return true;
      }
      default: return r.fail();
    }
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static ordered encode(const std::map<std::string, T>& v, unsigned) {
    ordered o = ordered::object();
    for (const auto& [k, x] : v) o.get_ref<ordered::object_t&>().emplace(k, Codec<T>::encode(x, 0));
    return o;
  }
  static bool empty(const std::map<std::string, T>& v) { return v.empty(); }
  // Entries read are added to those already there, each read afresh.
  static bool decode(const value& v, std::map<std::string, T>& out, unsigned, DecodeContext& ctx) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_object()) return ctx.mismatch(v, "object");
    for (const auto& [k, x] : v.get_ref<const value::object_t&>()) {
      T item{};
      if (!Codec<T>::decode(x, item, 0, ctx)) return false;
      out.insert_or_assign(k, std::move(item));
    }
    return true;
  }
  // A key given twice keeps its last value, as in the document.
  static bool read(Reader& r, std::map<std::string, T>& out, unsigned) {
    switch (r.peek()) {
      case Reader::Kind::Null:
        out.clear();
        return r.null();
      case Reader::Kind::Object: {
        if (!r.beginObject()) return false;
        std::string_view key;
        for (bool first = true; r.nextKey(first, key); first = false) {
          std::string k(key);  // the key's view ends with the next key read
          T item{};
          if (!Codec<T>::read(r, item, 0)) return false;
          out.insert_or_assign(std::move(k), std::move(item));
        }
        return !r.failed();
      }
      default: return r.fail();
    }
  }
};

// A list whose first given elements were read already (see ListSplitter in
// wire/stream.h) and stand in the text as the placeholder 0; the others are
// read into rest.
template <class T>
struct Codec<Prefilled<T>> {
  static bool read(Reader& r, Prefilled<T>& out, unsigned) {
    if (!r.beginArray()) return false;
    size_t i = 0;
    for (bool first = true; r.nextElement(first); first = false, ++i) {
      if (i < out.given) {
        std::string_view token;
        bool integer = false;
        if (!r.number(token, integer) || token != "0") return r.fail();
      } else if (!Codec<T>::read(r, out.rest.emplace_back(), 0)) {
        return false;
      }
    }
    return !r.failed() && i >= out.given;
  }
};

// One member of a record's JSON object, with its key and how to write and
// read it; members of embedded records are flattened into the same table.
template <class T>
struct Entry {
  std::string_view key;
  std::function<void(const T&, ordered&)> write;
  std::function<bool(const value&, T&, DecodeContext&)> read;
  std::function<bool(Reader&, T&)> fast;
};

template <Record T>
const std::vector<Entry<T>>& entries();

template <class T, class C, class M>
void addEntries(std::vector<Entry<T>>& out, const Field<C, M>& f, const std::vector<std::string_view>&) {
  out.push_back(Entry<T>{
      f.key,
      [f](const T& t, ordered& o) {
        const M& m = t.*(f.member);
        if ((f.flags & kOmitEmpty) && Codec<M>::empty(m)) return;
        o[std::string(f.key)] = Codec<M>::encode(m, f.flags);
      },
      [f](const value& v, T& t, DecodeContext& ctx) { return Codec<M>::decode(v, t.*(f.member), f.flags, ctx); },
      [f](Reader& r, T& t) { return Codec<M>::read(r, t.*(f.member), f.flags); }});
}

template <class T, class C, class M>
void addEntries(std::vector<Entry<T>>& out, const Embedded<C, M>& e, const std::vector<std::string_view>& own) {
  for (const Entry<M>& inner : entries<M>()) {
    if (std::find(own.begin(), own.end(), inner.key) != own.end()) continue;
    out.push_back(Entry<T>{
        inner.key, [e, w = inner.write](const T& t, ordered& o) { w(t.*(e.member), o); },
        [e, r = inner.read](const value& v, T& t, DecodeContext& ctx) { return r(v, t.*(e.member), ctx); },
        [e, r = inner.fast](Reader& rd, T& t) { return r(rd, t.*(e.member)); }});
  }
}

template <class X>
void addOwnKey(std::vector<std::string_view>& keys, const X& x) {
  if constexpr (requires { x.key; }) keys.push_back(x.key);
}

template <Record T>
const std::vector<Entry<T>>& entries() {
  static const std::vector<Entry<T>> table = [] {
    const auto fields = T::wireFields();
    std::vector<std::string_view> own;
    std::apply([&](const auto&... f) { (addOwnKey(own, f), ...); }, fields);
    std::vector<Entry<T>> out;
    std::apply([&](const auto&... f) { (addEntries<T>(out, f, own), ...); }, fields);
    return out;
  }();
  return table;
}

template <Record T>
struct Codec<T> {
  static ordered encode(const T& v, unsigned) {
    ordered o = ordered::object();
    for (const auto& e : entries<T>()) e.write(v, o);
    return o;
  }
  static bool empty(const T&) { return false; }
  static bool decode(const value& v, T& out, unsigned, DecodeContext& ctx) {
    if (v.is_null()) return true;
    if (!v.is_object()) return ctx.mismatch(v, "object");
    const auto& es = entries<T>();
    for (const auto& [key, x] : v.get_ref<const value::object_t&>()) {
      const Entry<T>* match = nullptr;
      for (const auto& e : es)
        if (e.key == key) {
          match = &e;
          break;
        }
      if (!match)
        for (const auto& e : es)
          if (equalFold(e.key, key)) {
            match = &e;
            break;
          }
      if (!match) continue;
      ctx.path.push_back(match->key);
      const bool ok = match->read(x, out, ctx);
      ctx.path.pop_back();
      if (!ok) return false;
    }
    return true;
  }
  // The document holds one member per key and is read in key order, so a
  // record whose members name one field twice (a key repeated, or in two
  // spellings) is left to decode.
  static bool read(Reader& r, T& out, unsigned) {
    switch (r.peek()) {
      case Reader::Kind::Null: return r.null();
      case Reader::Kind::Object: break;
      default: return r.fail();
    }
    const auto& es = entries<T>();
    if (es.size() > 256) return r.fail();
    uint64_t seen[4] = {0, 0, 0, 0};
    if (!r.beginObject()) return false;
    std::string_view key;
    for (bool first = true; r.nextKey(first, key); first = false) {
      size_t match = es.size();
      for (size_t i = 0; i < es.size(); ++i)
        if (es[i].key == key) {
          match = i;
          break;
        }
      if (match == es.size())
        for (size_t i = 0; i < es.size(); ++i)
          if (equalFold(es[i].key, key)) {
            match = i;
            break;
          }
      if (match == es.size()) {
        if (!r.skip()) return false;
        continue;
      }
      uint64_t& word = seen[match / 64];
      const uint64_t bit = uint64_t{1} << (match % 64);
      if (word & bit) return r.fail();
      word |= bit;
      if (!es[match].fast(r, out)) return false;
    }
    return !r.failed();
  }
};

}  // namespace detail

// The JSON value of v, members in field order.
template <class T>
nlohmann::ordered_json toValue(const T& v) {
  return detail::Codec<T>::encode(v, 0);
}

// Compact JSON text of v.
template <class T>
std::string encode(const T& v) {
  return dump(toValue(v));
}

// JSON text of v with one member per line, indented by indent spaces.
template <class T>
std::string encodeIndent(const T& v, int indent = 2) {
  return dump(toValue(v), indent);
}

// Fills out from a JSON value; members not in the value keep what out holds.
template <class T>
Result<void> fromValue(const nlohmann::json& v, T& out) {
  detail::DecodeContext ctx;
  if (!detail::Codec<T>::decode(v, out, 0, ctx)) return std::unexpected(std::move(*ctx.error));
  return {};
}

// A fresh T read from JSON text by way of the whole document: the reference
// reading, whose errors are the ones reported.
template <class T>
Result<T> decodeDocument(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::unexpected(std::move(v.error()));
  T out{};
  if (auto r = fromValue(*v, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Reads the JSON text straight into out, without a document: true when it
// filled out as decodeDocument would have (strict: the text holds exactly
// one document, as parse requires; otherwise the first document, as
// parseFirst reads). False when the text must go the document way, which
// then gives the error; out may then be partly filled.
template <class T>
bool readDirect(std::string_view text, T& out, bool strict = true) {
  Reader r(text);
  return detail::Codec<T>::read(r, out, 0) && r.finish(strict);
}

// A fresh T read from JSON text: directly when it can be, else by way of the
// document, with the same result either way.
template <class T>
Result<T> decode(std::string_view text) {
  {
    T out{};
    if (readDirect(text, out)) return out;
  }
  return decodeDocument<T>(text);
}

}  // namespace qx::wire

// A record's member table (detail::entries), built in one file of the program:
// each service's fields.h declares its records' tables with
// QX_WIRE_EXTERN_RECORD and its fields.cpp builds them with QX_WIRE_RECORD, so
// a file that encodes or decodes the records compiles only the short loops over
// the tables, not the code of every member's codec again.
#define QX_WIRE_EXTERN_RECORD(T) \
  extern template const std::vector<::qx::wire::detail::Entry<T>>& ::qx::wire::detail::entries<T>();
#define QX_WIRE_RECORD(T) template const std::vector<::qx::wire::detail::Entry<T>>& ::qx::wire::detail::entries<T>();
