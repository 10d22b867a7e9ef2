// How a record declares its JSON members: one table of fields, in the order
// they are written, each with its key and flags. Records never hand-write JSON.
//
//   struct TableOverride {
//     bool Disabled = false;
//     std::string Command;
//     static constexpr auto wireFields();
//   };
//
// and, in the service's fields.h (included only where records are encoded or
// decoded, so the files that merely hold records do not compile the tables):
//
//   constexpr auto TableOverride::wireFields() {
//     using namespace qx::wire;
//     return std::make_tuple(field("disabled", &TableOverride::Disabled),
//                            field("command", &TableOverride::Command, kOmitEmpty));
//   }
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qx::wire {

// Left out when false, 0, empty text, absent, or an empty list or map. A
// record or time that is not optional is never left out.
inline constexpr unsigned kOmitEmpty = 1u << 0;
// An integer (or bool or float) written as a JSON string of its text and read
// from either a string or a number.
inline constexpr unsigned kQuoted = 1u << 1;

// A list that can be absent: never filled is written as null, a read [] stays
// an empty list and is written back as [].
template <class T>
using List = std::optional<std::vector<T>>;

// A map that can be absent (null); members are written sorted by key.
template <class T>
using Map = std::optional<std::map<std::string, T>>;

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  unsigned flags;
};

// The members of another record written at the top level of this one, at the
// place of the declaration; a member of this record with the same key hides it.
template <class C, class M>
struct Embedded {
  M C::*member;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member, unsigned flags = 0) {
  return {key, member, flags};
}

template <class C, class M>
constexpr Embedded<C, M> embed(M C::*member) {
  return {member};
}

// A type that declares its JSON members.
template <class T>
concept Record = requires { T::wireFields(); };

}  // namespace qx::wire
