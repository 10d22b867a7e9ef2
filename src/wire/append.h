// Records written straight into text by their field tables, without building
// the document that encode builds: for requests sent by the thousand, where
// the document's allocations are most of the cost of writing one. The bytes
// are exactly encode's; a type this writer does not know, and a record whose
// table names one key twice, go through the document.
#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"

namespace qx::wire {
namespace detail {

template <class T>
struct Append {
  // Anything else: by way of its document.
  static void write(std::string& out, const T& v, unsigned flags) { out += dump(Codec<T>::encode(v, flags)); }
};

template <>
struct Append<std::string> {
  static void write(std::string& out, const std::string& v, unsigned) { appendQuoted(out, v); }
};

template <>
struct Append<std::string_view> {
  static void write(std::string& out, std::string_view v, unsigned) { appendQuoted(out, v); }
};

template <>
struct Append<bool> {
  static void write(std::string& out, bool v, unsigned flags) {
    if (flags & kQuoted) {
      out += v ? "\"true\"" : "\"false\"";
    } else {
      out += v ? "true" : "false";
    }
  }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Append<T> {
  static void write(std::string& out, T v, unsigned flags) {
    if (flags & kQuoted) out += '"';
    if constexpr (std::is_signed_v<T>) {
      out += std::to_string(static_cast<int64_t>(v));
    } else {
      out += std::to_string(static_cast<uint64_t>(v));
    }
    if (flags & kQuoted) out += '"';
  }
};

template <std::floating_point T>
struct Append<T> {
  static void write(std::string& out, T v, unsigned flags) {
    if (flags & kQuoted) {
      appendQuoted(out, formatFloat(static_cast<double>(v)));
    } else {
      out += formatFloat(static_cast<double>(v));
    }
  }
};

template <>
struct Append<Time> {
  static void write(std::string& out, const Time& v, unsigned) { appendQuoted(out, v.rfc3339Nano()); }
};

template <>
struct Append<nlohmann::json> {
  static void write(std::string& out, const nlohmann::json& v, unsigned) { out += dump(v); }
};

template <class T>
struct Append<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& v, unsigned flags) {
    if (!v) {
      out += "null";
      return;
    }
    Append<T>::write(out, *v, flags);
  }
};

template <class T>
struct Append<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& v, unsigned) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      Append<T>::write(out, v[i], 0);
    }
    out += ']';
  }
};

// std::map keeps its keys in byte order, the order the document writes them.
template <class T>
struct Append<std::map<std::string, T>> {
  static void write(std::string& out, const std::map<std::string, T>& v, unsigned) {
    out += '{';
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out += ',';
      first = false;
      appendQuoted(out, k);
      out += ':';
      Append<T>::write(out, x, 0);
    }
    out += '}';
  }
};

// One member of a record as written: its key and how to write its value,
// with members of embedded records flattened as Codec's table does.
template <class T>
struct AppendEntry {
  std::string_view key;
  std::function<void(std::string&, const T&, bool& first)> write;
};

template <Record T>
struct AppendTable {
  std::vector<AppendEntry<T>> entries;
  // A key written by two members: the document keeps the first place and the
  // last value, so such a record is written by way of the document.
  bool viaDocument = false;
};

template <Record T>
const AppendTable<T>& appendTable();

template <class T, class C, class M>
void addAppendEntries(std::vector<AppendEntry<T>>& out, const Field<C, M>& f, const std::vector<std::string_view>&) {
  out.push_back({f.key, [f](std::string& s, const T& t, bool& first) {
                   const M& m = t.*(f.member);
                   if ((f.flags & kOmitEmpty) && Codec<M>::empty(m)) return;
                   if (!first) s += ',';
                   first = false;
                   appendQuoted(s, f.key);
                   s += ':';
                   Append<M>::write(s, m, f.flags);
                 }});
}

template <class T, class C, class M>
void addAppendEntries(std::vector<AppendEntry<T>>& out, const Embedded<C, M>& e,
                      const std::vector<std::string_view>& own) {
  for (const AppendEntry<M>& inner : appendTable<M>().entries) {
    if (std::find(own.begin(), own.end(), inner.key) != own.end()) continue;
    out.push_back({inner.key, [e, w = inner.write](std::string& s, const T& t, bool& first) {
                     w(s, t.*(e.member), first);
                   }});
  }
}

template <Record T>
const AppendTable<T>& appendTable() {
  static const AppendTable<T> table = [] {
    const auto fields = T::wireFields();
    std::vector<std::string_view> own;
    std::apply([&](const auto&... f) { (addOwnKey(own, f), ...); }, fields);
    AppendTable<T> t;
    std::apply([&](const auto&... f) { (addAppendEntries<T>(t.entries, f, own), ...); }, fields);
    std::vector<std::string_view> keys;
    for (const auto& e : t.entries) keys.push_back(e.key);
    std::sort(keys.begin(), keys.end());
    t.viaDocument = std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    return t;
  }();
  return table;
}

template <Record T>
struct Append<T> {
  static void write(std::string& out, const T& v, unsigned flags) {
    const auto& table = appendTable<T>();
    if (table.viaDocument) {
      out += dump(Codec<T>::encode(v, flags));
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& e : table.entries) e.write(out, v, first);
    out += '}';
  }
};

}  // namespace detail

// Appends encode(v) to out: the same bytes, written without a document.
template <class T>
void appendEncoded(std::string& out, const T& v) {
  detail::Append<T>::write(out, v, 0);
}

}  // namespace qx::wire
