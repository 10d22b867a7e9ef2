#include "print/text_width.h"

#include <utf8proc.h>

namespace qx::print {
namespace {

// Length of the escape sequence starting at text[i] (text[i] is ESC). A CSI
// sequence runs to its final byte (0x40..0x7E); a lone ESC is one byte.
size_t escapeLength(std::string_view text, size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '[') return 1;
  size_t j = i + 2;
  while (j < text.size()) {
    auto c = static_cast<unsigned char>(text[j]);
    ++j;
    if (c >= 0x40 && c <= 0x7e) break;
  }
  return j - i;
}

// Walks the text, handing each escape sequence to onEscape and each character
// (code point, or -1 for a byte that is not valid UTF-8) to onChar.
template <class Esc, class Char>
void walk(std::string_view text, Esc onEscape, Char onChar) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      size_t n = escapeLength(text, i);
      onEscape(text.substr(i, n));
      i += n;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {  // printable ASCII, most of any table: no decoding needed
      onChar(static_cast<utf8proc_int32_t>(byte), text.substr(i, 1));
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      onChar(-1, text.substr(i, 1));
      i += 1;
    } else {
      onChar(cp, text.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    }
  }
}

}  // namespace

std::string stripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk(
      text, [](std::string_view) {}, [&](utf8proc_int32_t, std::string_view raw) { out.append(raw); });
  return out;
}

int visibleWidth(std::string_view text) {
  int width = 0;
  walk(
      text, [](std::string_view) {},
      [&](utf8proc_int32_t cp, std::string_view) {
        width += cp < 0 || (cp >= 0x20 && cp < 0x7f) ? 1 : utf8proc_charwidth(cp);
      });
  return width;
}

std::string upperVisible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk(
      text, [&](std::string_view esc) { out.append(esc); },
      [&](utf8proc_int32_t cp, std::string_view raw) {
        if (cp < 0) {
          out.append(raw);
          return;
        }
        utf8proc_uint8_t buf[4];
        auto n = utf8proc_encode_char(utf8proc_toupper(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      });
  return out;
}

}  // namespace qx::print
