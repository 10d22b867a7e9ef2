// Errors as values: every fallible operation returns Result<T>.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace qx {

// An error carries the whole message the operator will read. Context is put in
// front of a cause once, where the caller knows what failed.
struct Error {
  std::string message;
  // The program's exit status when this error ends it.
  int exitStatus = 1;
};

template <class T = void>
using Result = std::expected<T, Error>;

// fail("text") builds the unexpected value to return from a Result function.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// Ends the program with status and no error line: the command has already
// told the operator what happened (an interrupted update, say).
inline std::unexpected<Error> exitWith(int status) { return std::unexpected(Error{"", status}); }

// "context: cause", the one way context is added to an error.
inline Error wrap(std::string_view context, const Error& cause) {
  std::string m;
  m.reserve(context.size() + 2 + cause.message.size());
  m.append(context).append(": ").append(cause.message);
  return Error{std::move(m)};
}

inline std::unexpected<Error> failWrap(std::string_view context, const Error& cause) {
  return std::unexpected(wrap(context, cause));
}

}  // namespace qx
