/*
 * Builds the messages for decode errors and converts number tokens for the direct reader. Messages
 * name the value's JSON kind, the dotted key path held in the context, and the target type.
 */
#include "wire/codec.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace qx::wire::detail {
namespace {

// Numbers show their own text, so 42 gives "number 42"; any kind not listed reads as "null".
std::string describe(const value& v) {
  switch (v.type()) {
    case value::value_t::string: return "string";
    case value::value_t::boolean: return "bool";
    case value::value_t::array: return "array";
    case value::value_t::object: return "object";
    case value::value_t::number_integer:
    case value::value_t::number_unsigned:
    case value::value_t::number_float: return "number " + dump(v);
    default: return "null";
  }
}

// Keys ["vacuum","enabled"] give "field vacuum.enabled"; an empty path stands for the top-level
// value.
std::string place(const std::vector<std::string_view>& path) {
  if (path.empty()) return "value";
  return fmt::format("field {}", fmt::join(path, "."));
}

}  // namespace

bool DecodeContext::mismatch(const value& v, std::string_view type) {
  error = Error{fmt::format("json: cannot unmarshal {} into {} of type {}", describe(v), place(path), type)};
  return false;
}

bool DecodeContext::badQuoted(std::string_view text, std::string_view type) {
  error = Error{fmt::format("json: cannot unmarshal quoted {} into {} of type {}", quote(text), place(path), type)};
  return false;
}

bool DecodeContext::failAt(std::string_view message) {
  error = Error{fmt::format("json: {}: {}", place(path), message)};
  return false;
}

// A leading minus chooses the signed parse; overflow or trailing characters give false, and the
// token is then read as a float.
bool readInteger(std::string_view token, int64_t& i, uint64_t& u, bool& isSigned) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  isSigned = !token.empty() && token[0] == '-';
  auto [end, ec] = isSigned ? std::from_chars(first, last, i) : std::from_chars(first, last, u);
  return ec == std::errc{} && end == last;
}

// Also false for infinity or NaN, which JSON cannot hold.
bool readFloat(std::string_view token, double& out) {
  const char* last = token.data() + token.size();
  auto [end, ec] = std::from_chars(token.data(), last, out);
  return ec == std::errc{} && end == last && std::isfinite(out);
}

// Signed with 4 bytes gives "int32"; unsigned with 8 gives "uint64".
std::string integerTypeName(bool isSigned, size_t bytes) {
  return fmt::format("{}int{}", isSigned ? "" : "u", bytes * 8);
}

}  // namespace qx::wire::detail
