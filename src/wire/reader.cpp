/*
 * Pulls JSON tokens one at a time from a text view held by the reader, for callers that decode
 * values directly without building a document. Callers ask peek for the kind of the next value,
 * read it with null, boolean, number, string, beginObject or beginArray, and walk containers with
 * nextKey or nextElement until they return false. skip passes over one whole value without
 * recursion, and finish checks what follows the top-level value. Once failed_ is set, peek, null,
 * next and finish all refuse to continue. Strings come back as views into the text when they hold
 * no escape, and otherwise into scratch buffers that later reads overwrite.
 */
#include "wire/reader.h"

#include <array>

#include "wire/json.h"

namespace qx::wire {
namespace {

// Bytes that stand for themselves inside a string: printable ASCII other
// than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  // Bytes from 0x80 up are false here, so the scan stops and checks their UTF-8 sequence.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// -1 for anything but a hex digit; both letter cases are accepted.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only the four JSON white-space bytes.
void Reader::skipSpace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

// Decides by the first byte alone and leaves the value to be checked when read, so nul peeks as
// Null and then fails in null().
Reader::Kind Reader::peek() {
  skipSpace();
  if (failed_ || pos_ >= text_.size()) return Kind::Bad;
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': return Kind::Number;
    default: return isDigit(text_[pos_]) ? Kind::Number : Kind::Bad;
  }
}

// substr clips at the end of text, so a cut-off word simply fails to match.
bool Reader::literal(std::string_view word) {
  skipSpace();
  if (text_.substr(pos_, word.size()) != word) return fail();
  pos_ += word.size();
  return true;
}

bool Reader::null() { return !failed_ && literal("null"); }

bool Reader::boolean(bool& out) {
  if (peek() != Kind::Bool) return fail();
  // peek has left pos_ on the t or f.
  out = text_[pos_] == 't';
  return literal(out ? "true" : "false");
}

// Follows the JSON number grammar: an optional minus, then 0 or a digit run, then an optional
// fraction and exponent, each needing at least one digit. integer turns false on a fraction or
// exponent, so 1.0 and 1e2 are not integers. The token stays unconverted. For -012 the token is
// -0, and 12 is left unread.
bool Reader::number(std::string_view& token, bool& integer) {
  if (peek() != Kind::Number) return fail();
  const size_t start = pos_;
  const size_t n = text_.size();
  size_t i = pos_;
  if (text_[i] == '-') ++i;
  if (i >= n || !isDigit(text_[i])) return fail();
  if (text_[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(text_[i])) ++i;
  }
  integer = true;
  if (i < n && text_[i] == '.') {
    integer = false;
    ++i;
    if (i >= n || !isDigit(text_[i])) return fail();
    while (i < n && isDigit(text_[i])) ++i;
  }
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    integer = false;
    ++i;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i >= n || !isDigit(text_[i])) return fail();
    while (i < n && isDigit(text_[i])) ++i;
  }
  pos_ = i;
  token = text_.substr(start, i - start);
  return true;
}

// The fast path scans plain bytes and valid UTF-8 up to the closing quote and returns a view of
// the text itself. At the first backslash, what was scanned goes into scratch and decoding
// continues there. A byte below 0x20, invalid UTF-8 or an unknown escape fails.
bool Reader::readString(std::string& scratch, std::string_view& out) {
  // pos_ is at the opening quote.
  const size_t start = ++pos_;
  const size_t n = text_.size();
  const auto byte = [this](size_t i) { return static_cast<unsigned char>(text_[i]); };
  size_t i = start;
  // Plain text up to the closing quote is handed out as a view.
  for (;;) {
    while (i < n && kPlain[byte(i)]) ++i;
    if (i >= n) return fail();
    if (byte(i) >= 0x80) {
      const size_t len = detail::utf8SequenceLength(text_.substr(i));
      if (len == 0) return fail();
      i += len;
      continue;
    }
    break;
  }
  if (text_[i] == '"') {
    out = text_.substr(start, i - start);
    pos_ = i + 1;
    return true;
  }
  if (text_[i] != '\\') return fail();  // a control character
  scratch.assign(text_.substr(start, i - start));
  while (i < n) {
    const size_t plain = i;
    while (i < n && kPlain[byte(i)]) ++i;
    scratch.append(text_.substr(plain, i - plain));
    if (i >= n) return fail();
    const unsigned char c = byte(i);
    if (c == '"') {
      // out views scratch, so it stays valid only until that buffer is next overwritten.
      out = scratch;
      pos_ = i + 1;
      return true;
    }
    if (c >= 0x80) {
      const size_t len = detail::utf8SequenceLength(text_.substr(i));
      if (len == 0) return fail();
      scratch.append(text_.substr(i, len));
      i += len;
      continue;
    }
    // A backslash as the last byte fails.
    if (c != '\\' || i + 1 >= n) return fail();
    const char e = text_[i + 1];
    i += 2;
    switch (e) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      case 'u': {
        auto hex4 = [&](size_t at, uint32_t& v) {
          // All four digits must be present; 00e9 gives 0xE9.
          if (at + 4 > n) return false;
          v = 0;
          for (size_t k = 0; k < 4; ++k) {
            const int h = hexValue(text_[at + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(i, cp)) return fail();
        i += 4;
        // A low surrogate with no high one before it fails.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t lo = 0;
          if (i + 2 > n || text_[i] != '\\' || text_[i + 1] != 'u' || !hex4(i + 2, lo)) return fail();
          if (lo < 0xDC00 || lo > 0xDFFF) return fail();
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        appendUTF8(scratch, cp);
        break;
      }
      default: return fail();
    }
  }
  // Reached only when the text runs out right after an escape, so there is no closing quote.
  return fail();
}

bool Reader::string(std::string_view& out) {
  if (peek() != Kind::String) return fail();
  return readString(scratch_, out);
}

// depth_ rises per open container and falls in next() at its closing bracket, so nesting past
// kMaxDepth fails before anything inside is read.
bool Reader::open(Kind kind) {
  if (peek() != kind) return fail();
  if (++depth_ > kMaxDepth) return fail();
  ++pos_;
  return true;
}

bool Reader::beginObject() { return open(Kind::Object); }

bool Reader::beginArray() { return open(Kind::Array); }

// Returns false both at the closing bracket and on failure, and callers tell them apart by
// failed_. first is false after the first member, so a comma is then required: [1 2] fails at the
// 2.
bool Reader::next(bool first, char close) {
  if (failed_) return false;
  skipSpace();
  if (pos_ >= text_.size()) return fail();
  // "{}" or "[]", or the end after a member or an element.
  if (text_[pos_] == close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return fail();
    ++pos_;
  }
  return true;
}

bool Reader::nextKey(bool first, std::string_view& key) {
  if (!next(first, '}')) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail();
  // The key goes into keyScratch_, apart from scratch_, so the key view survives reading a string
  // value.
  if (!readString(keyScratch_, key)) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return fail();
  ++pos_;
  return true;
}

bool Reader::nextElement(bool first) { return next(first, ']'); }

bool Reader::skip() {
  // Iterative, so that deep nesting costs no stack.
  const size_t base = depth_;
  std::string_view ignored;
  bool first = true;       // right after an opening bracket
  bool inObject = false;   // the innermost open container is an object
  std::string containers;  // one byte per open container: '{' or '['
  for (;;) {
    if (depth_ > base) {
      // Inside a container: the next member or element, or its end.
      if (inObject ? !nextKey(first, ignored) : !nextElement(first)) {
        // failed_ tells a failure apart from a closing bracket.
        if (failed_) return false;
        containers.pop_back();
        inObject = !containers.empty() && containers.back() == '{';
        first = false;
        if (depth_ == base) return true;
        continue;
      }
    }
    switch (peek()) {
      case Kind::Null:
        if (!null()) return false;
        break;
      case Kind::Bool: {
        bool b;
        if (!boolean(b)) return false;
        break;
      }
      case Kind::Number: {
        bool integer;
        if (!number(ignored, integer)) return false;
        break;
      }
      case Kind::String:
        if (!string(ignored)) return false;
        break;
      case Kind::Object:
        if (!beginObject()) return false;
        containers += '{';
        inObject = true;
        first = true;
        continue;
      case Kind::Array:
        if (!beginArray()) return false;
        containers += '[';
        inObject = false;
        first = true;
        continue;
      case Kind::Bad: return fail();
    }
    // After any value, the next member or element needs a comma.
    first = false;
    if (depth_ == base) return true;
  }
}

// span is the raw text of the value, escapes and inner white space included, starting after
// leading white space.
bool Reader::skip(std::string_view& span) {
  skipSpace();
  const size_t start = pos_;
  if (!skip()) return false;
  span = text_.substr(start, pos_ - start);
  return true;
}

// In strict mode only white space may follow the value. Otherwise the rest is ignored but still
// scanned for nesting past kMaxDepth, matching the whole-text check that parseText makes.
bool Reader::finish(bool strict) {
  if (failed_) return false;
  if (strict) {
    skipSpace();
    return pos_ == text_.size() || fail();
  }
  return !detail::nestsTooDeep(text_.substr(pos_)) || fail();
}

}  // namespace qx::wire
