/*
 * Decodes the text as UTF-8 one code point at a time with utf8proc. Quotes, backslashes and the
 * named control characters get backslash forms, and printable characters are copied as their
 * original bytes. Everything else becomes a hex escape whose width follows the code point.
 */
#include "print/quote.h"

#include <utf8proc.h>

#include <fmt/format.h>

namespace qx::print {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space print;
// other spaces, separators and control or unassigned code points do not.
bool printable(utf8proc_int32_t cp) {
  // The ASCII space is let through here because its category, Zs, is rejected below.
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A byte that does not decode is escaped alone, and the walk moves one byte on, so the rest
    // still decodes: the bytes C3 28 give \xc3 then (.
    if (n <= 0 || cp < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    // raw keeps the source bytes, so a printable character is copied without being encoded again.
    const std::string_view raw = s.substr(i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (printable(cp)) {
      out += raw;
    } else if (cp < 0x80) {
      out += fmt::format("\\x{:02x}", cp);
    } else if (cp < 0x10000) {
      out += fmt::format("\\u{:04x}", cp);
    } else {
      out += fmt::format("\\U{:08x}", cp);
    }
  }
  out += '"';
  return out;
}

}  // namespace qx::print
