#include "core/caret.h"

namespace qx {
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
  // The bidirectional embeddings and overrides U+202A..U+202E (E2 80 AA..AE)
  // and isolates U+2066..U+2069 (E2 81 A6..A9) reorder the text shown after
  // them, so a value could show as something else than it is.
  if (c == 0xe2 && i + 2 < s.size()) {
    auto d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
    if ((d == 0x80 && e >= 0xaa && e <= 0xae) || (d == 0x81 && e >= 0xa6 && e <= 0xa9)) {
      *code = 0x2000 + ((d & 0x3fu) << 6) + (e & 0x3fu);
      return 3;
    }
  }
  return 0;
}

constexpr unsigned kFirstBidi = 0x2000;

// "^X" for a control code (0x00-0x1F, 0x7F), "M-" in front for 0x80-0x9F;
// "<U+202E>" for a bidirectional control.
void appendCaret(std::string& out, unsigned code) {
  if (code >= kFirstBidi) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "<U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
    out += '>';
    return;
  }
  if (code >= 0x80) {
    out += "M-";
    code -= 0x80;
  }
  out += '^';
  out += code == 0x7f ? '?' : static_cast<char>(code + 0x40);
}

}  // namespace

bool isCaretClean(std::string_view s) {
  unsigned code;
  for (size_t i = 0; i < s.size(); ++i)
    if (controlAt(s, i, &code)) return false;
  return true;
}

std::string caret(std::string_view s) {
  if (isCaretClean(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    unsigned code;
    size_t n = controlAt(s, i, &code);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    appendCaret(out, code);
    i += n;
  }
  return out;
}

size_t utf8SequenceAt(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
  return n;
}

std::string caretBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    unsigned code;
    if (size_t n = controlAt(s, i, &code)) {
      appendCaret(out, code);
      i += n;
    } else if (size_t m = utf8SequenceAt(s, i)) {
      out.append(s.substr(i, m));
      i += m;
    } else {
      // A byte outside any well-formed sequence, as cat -v writes it.
      const unsigned b = static_cast<unsigned char>(s[i++]) & 0x7f;
      out += "M-";
      if (b < 0x20 || b == 0x7f) {
        appendCaret(out, b);
      } else {
        out += static_cast<char>(b);
      }
    }
  }
  return out;
}

}  // namespace qx
