#include "print/sanitize.h"

namespace qx::print {

namespace {

// Length of the control sequence starting at s[i] when it is a control to be
// shown (0 otherwise), with the code it stands for in *code.
size_t controlAt(std::string_view s, size_t i, unsigned* code) {
  auto c = static_cast<unsigned char>(s[i]);
  if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
    *code = c;
    return 1;
  }
  // C1 controls are U+0080..U+009F, encoded as C2 80..C2 9F.
  if (c == 0xc2 && i + 1 < s.size()) {
    auto d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f) {
      *code = d;
      return 2;
    }
  }
  return 0;
}

}  // namespace

bool IsCaretClean(std::string_view s) {
  unsigned code;
  for (size_t i = 0; i < s.size(); ++i)
    if (controlAt(s, i, &code)) return false;
  return true;
}

std::string Caret(std::string_view s) {
  if (IsCaretClean(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    unsigned code;
    size_t n = controlAt(s, i, &code);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    if (code >= 0x80) {
      out += "M-";
      code -= 0x80;
    }
    out += '^';
    out += code == 0x7f ? '?' : static_cast<char>(code + 0x40);
    i += n;
  }
  return out;
}

namespace {

// Length of the palette colour sequence at s[i] ("\x1b[1;4m", "\x1b[0m"), or 0.
size_t colourAt(std::string_view s, size_t i) {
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

std::string CaretKeepColours(std::string_view s) {
  if (IsCaretClean(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t plain = 0;  // start of the text not yet written
  for (size_t i = 0; i < s.size();) {
    if (size_t n = colourAt(s, i)) {
      out += Caret(s.substr(plain, i - plain));
      out.append(s.substr(i, n));
      i += n;
      plain = i;
    } else {
      ++i;
    }
  }
  out += Caret(s.substr(plain));
  return out;
}

std::string ShellWord(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/@=+-").find(c) != std::string_view::npos;
  };
  bool isPlain = !s.empty();
  for (char c : s) isPlain = isPlain && plain(c);
  if (isPlain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string HintWord(std::string_view s) {
  if (s.empty()) return {};
  return Caret(ShellWord(s));
}

}  // namespace qx::print
