// The streams a command works with: output, error output, input and the colour
// switch. Commands never touch std::cout or the environment directly, so tests
// run them with captured streams and scripted input.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/palette.h"
#include "core/result.h"

namespace qx {

class IO {
 public:
  IO(std::ostream& out, std::ostream& err, std::istream& in, bool color);

  // Each write goes out whole: workers may share one IO and their lines never tear.
  void out(std::string_view s);
  void err(std::string_view s);

  template <class... A>
  void outf(fmt::format_string<A...> f, A&&... a) {
    out(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void errf(fmt::format_string<A...> f, A&&... a) {
    err(fmt::format(f, std::forward<A>(a)...));
  }

  // Reads one line up to and including '\n'. The result keeps the '\n'.
  // End of input, even after a partial line, is an error.
  Result<std::string> readLine();

  const Palette& pal() const { return palette_; }
  bool color() const { return palette_.on; }

  std::ostream& outStream() { return out_; }
  std::ostream& errStream() { return err_; }
  std::istream& inStream() { return in_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  Palette palette_;
  std::mutex mu_;
};

}  // namespace qx
