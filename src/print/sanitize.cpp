/*
 * Forwards the core caret escaping and adds a variant that escapes only the text between the
 * palette's own colour sequences. Also provides POSIX shell quoting for paste-ready command lines;
 * hintWord chains shellWord and then caret.
 */
#include "print/sanitize.h"

#include "core/caret.h"

namespace qx::print {

bool isCaretClean(std::string_view s) { return qx::isCaretClean(s); }

std::string caret(std::string_view s) { return qx::caret(s); }

namespace {

// Length of the palette colour sequence at s[i] ("\x1b[1;4m", "\x1b[0m"), or 0.
size_t colourAt(std::string_view s, size_t i) {
  // Every code between ";" must be in kCodes, and the sequence must end in "m": ESC[1;4m gives 6,
  // while ESC[38;5m and ESC[m give 0.
  if (s.substr(i, 2) != "\x1b[") return 0;
  size_t j = i + 2;
  for (;;) {
    size_t start = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    const std::string_view code = s.substr(start, j - start);
    static constexpr std::string_view kCodes[] = {"0", "1", "2", "4", "31", "32", "33", "34", "35", "36"};
    bool known = false;
    for (auto k : kCodes) known = known || code == k;
    if (!known || j >= s.size()) return 0;
    if (s[j] == 'm') return j + 1 - i;
    if (s[j] != ';') return 0;
    ++j;
  }
}

}  // namespace

std::string caretKeepColours(std::string_view s) {
  // With nothing to escape, the scan is skipped.
  if (isCaretClean(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t plain = 0;  // start of the text not yet written
  for (size_t i = 0; i < s.size();) {
    if (size_t n = colourAt(s, i)) {
      // The text before the colour sequence is escaped, and the sequence itself is copied
      // unchanged.
      out += caret(s.substr(plain, i - plain));
      out.append(s.substr(i, n));
      i += n;
      plain = i;
    } else {
      ++i;
    }
  }
  out += caret(s.substr(plain));
  return out;
}

std::string shellQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // This closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string shellWord(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/@=+-").find(c) != std::string_view::npos;
  };
  // Empty text is not a plain word, so it is quoted as ''.
  bool isPlain = !s.empty();
  for (char c : s) isPlain = isPlain && plain(c);
  if (isPlain) return std::string(s);
  return shellQuoted(s);
}

std::string hintWord(std::string_view s) {
  // This is checked first, because shellWord would turn an empty value into ''.
  if (s.empty()) return {};
  return caret(shellWord(s));
}

}  // namespace qx::print
