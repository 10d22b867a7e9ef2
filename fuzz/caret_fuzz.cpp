// The caret sanitizer and shell-word quoting: whatever a service sends, what
// reaches the terminal holds no control character a terminal acts on, and a
// quoted word reads back in a POSIX shell as exactly the value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "print/sanitize.h"

namespace {

using qx::fuzz::require;

// No C0 control but line feed and tab, no DEL, and no C1 control as a UTF-8
// terminal decodes it (C2 80 to C2 9F).
bool terminalSafe(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return false;
    }
  }
  return true;
}

// What a POSIX shell makes of a word built from '...' runs and \' escapes.
std::optional<std::string> unquote(std::string_view w) {
  std::string out;
  size_t i = 0;
  while (i < w.size()) {
    if (w[i] == '\\' && i + 1 < w.size() && w[i + 1] == '\'') {
      out += '\'';
      i += 2;
    } else if (w[i] == '\'') {
      const size_t end = w.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(w.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool plainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("._:/@=+-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  const std::string shown = qx::print::caret(s);
  require(terminalSafe(shown), "caret leaves no control a terminal acts on");
  require(qx::print::isCaretClean(shown), "caret's output is clean");
  require(qx::print::caret(shown) == shown, "caret changes nothing twice");
  require(qx::print::isCaretClean(s) == (shown == s), "isCaretClean agrees with caret");

  const std::string word = qx::print::shellWord(s);
  if (plainWord(s)) {
    require(word == s, "a plain word stays as it is");
  } else {
    auto back = unquote(word);
    require(back.has_value() && *back == s, "a quoted word reads back as the value");
  }
  return 0;
}
