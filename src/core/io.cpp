#include "core/io.h"

#include <istream>
#include <ostream>

namespace qx {

IO::IO(std::ostream& out, std::ostream& err, std::istream& in, bool color)
    : out_(out), err_(err), in_(in), palette_{color} {}

void IO::out(std::string_view s) {
  std::lock_guard lock(mu_);
  out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  out_.flush();
}

void IO::err(std::string_view s) {
  std::lock_guard lock(mu_);
  err_.write(s.data(), static_cast<std::streamsize>(s.size()));
  err_.flush();
}

Result<std::string> IO::readLine() {
  std::string line;
  // getline stops at '\n' and drops it; at end of input without '\n' it sets
  // eof. A partial last line is not an answer: both cases are end of input.
  if (!std::getline(in_, line) || in_.eof()) return fail("EOF");
  line.push_back('\n');
  return line;
}

}  // namespace qx
