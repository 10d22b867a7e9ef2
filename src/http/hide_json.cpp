/*
 * Walks JSON text by hand, tolerating text cut short or broken. JsonHider::run copies the text
 * while tracking nesting and which string is a member name; for members the rule picks, skipValue
 * skips the value and hands its strings and scalars to keep, and "<hidden>" is written in its
 * place. rpcMethodOf reuses that walk with a rule that hides nothing, only to read the method.
 * redactJsonStrings instead rewrites string literals whose once- or twice-unescaped value holds a
 * secret, escaping the result back to the same level.
 */
#include <algorithm>

#include "core/redact.h"
#include "core/strings.h"
#include "http/hide.h"

namespace qx::http::detail {
namespace {

// Encodes a code point as one to four UTF-8 bytes; for example, 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// s as the inside of a JSON string literal.
std::string escapeJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (auto e = jsonShortEscape(c); !e.empty()) {
      out += e;
    } else if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

BodyKind kindOf(std::string_view body) {
  // A byte order mark may come first; JSON readers skip it.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // The first non-blank character decides; an empty or all-blank body is Other.
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '{' || c == '[') return BodyKind::Json;
    if (c == '<') return BodyKind::Xml;
    return BodyKind::Other;
  }
  return BodyKind::Other;
}

std::string unescapeJson(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Reads exactly four hex digits in either case; false when fewer than four remain or one is not
  // hex.
  auto hex4 = [&](size_t at, unsigned* v) {
    if (at + 4 > s.size()) return false;
    *v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      char c = lowerAscii(s[k]);
      unsigned d = (c >= '0' && c <= '9') ? unsigned(c - '0') : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10) : 16;
      if (d == 16) return false;
      *v = *v * 16 + d;
    }
    return true;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash as the last character has nothing to escape and is kept.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned cp;
        if (!hex4(i + 1, &cp)) {
          out += "\\u";
          break;
        }
        i += 4;
        unsigned low;
        if (cp >= 0xd800 && cp < 0xdc00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
            hex4(i + 3, &low) && low >= 0xdc00 && low < 0xe000) {
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          i += 6;
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += e;  // \" \\ \/ and anything unknown
    }
  }
  return out;
}

// A string is a member name only when it comes right after '{' or after ',' inside an object.
// Strings are copied whole, so brackets and colons inside them never touch the stack, whose size
// at ':' is the member's depth.
std::string JsonHider::run() {
  std::string out;
  out.reserve(s_.size());
  std::vector<char> stack;
  bool expectKey = false, haveKey = false;
  std::string key;
  for (size_t i = 0; i < s_.size();) {
    const char c = s_[i];
    if (c == '"') {
      const size_t end = stringEnd(i);
      if (expectKey) {
        key = textAt(i);
        haveKey = true;
        expectKey = false;
      }
      out.append(s_.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
    switch (c) {
      case '{': stack.push_back('{'); expectKey = true; break;
      case '[': stack.push_back('['); expectKey = false; break;
      case '}':
      case ']':
        if (!stack.empty()) stack.pop_back();
        expectKey = false;
        break;
      case ',': expectKey = !stack.empty() && stack.back() == '{'; break;
      case ':':
        if (!haveKey) break;
        haveKey = false;
        // Only depth 1 is read, so a nested "method" member is not mistaken for the request's
        // method.
        if (stack.size() == 1 && key == "method") {
          const size_t v = skipSpace(i);
          if (v < s_.size() && s_[v] == '"') method = textAt(v);
        }
        // The blank after the colon is kept; the value, however deeply nested, is replaced by one
        // quoted "<hidden>".
        if (rule_(stack.size(), key)) {
          const size_t v = skipSpace(i);
          out.append(s_.substr(i, v - i));
          i = skipValue(v);
          out += '"';
          out += kHidden;
          out += '"';
        }
        break;
      default: break;
    }
  }
  return out;
}

// The string literal that starts at s_[i]: the index just past it (the end
// of the text for one cut short) and whether its closing quote was there.
JsonHider::Literal JsonHider::literalAt(size_t i) const {
  // A backslash skips the next character, so an escaped quote never closes the literal.
  for (size_t k = i + 1; k < s_.size(); ++k) {
    if (s_[k] == '\\') {
      ++k;
    } else if (s_[k] == '"') {
      return {k + 1, true};
    }
  }
  return {s_.size(), false};
}

// The text of the literal that starts at s_[i].
std::string JsonHider::textAt(size_t i) const {
  const Literal l = literalAt(i);
  // The closing quote is dropped only when it was there; a literal cut short keeps all of its
  // remaining text.
  return unescapeJson(s_.substr(i + 1, l.end - i - 1 - (l.closed ? 1 : 0)));
}

size_t JsonHider::skipSpace(size_t i) const {
  while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\r' || s_[i] == '\n')) ++i;
  return i;
}

void JsonHider::keep(std::string value) {
  // Values shorter than kMinSecret and the bare keywords true, false and null are not remembered.
  if (value.size() >= kMinSecret && value != "true" && value != "false" && value != "null")
    found_->push_back(std::move(value));
}

// Index just past the value that starts at s_[i]; keeps every string
// value and scalar inside it (member names are not secrets).
size_t JsonHider::skipValue(size_t i) {
  if (i >= s_.size()) return i;
  const char c = s_[i];
  if (c == '"') {
    keep(textAt(i));
    return stringEnd(i);
  }
  if (c == '{' || c == '[') {
    size_t depth = 0;
    for (size_t k = i; k < s_.size();) {
      const char d = s_[k];
      if (d == '"') {
        const size_t end = stringEnd(k);
        const size_t after = skipSpace(end);
        // A string followed by ':' is a member name and is not kept.
        if (after >= s_.size() || s_[after] != ':') keep(textAt(k));
        k = end;
        continue;
      }
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        // Both bracket kinds share one counter, so the value ends at the bracket that brings the
        // count back to zero.
        if (--depth == 0) return k + 1;
      } else if (d != ',' && d != ':' && d != ' ' && d != '\t' && d != '\r' && d != '\n') {
        // A bare scalar inside a container, such as a number, runs until a separator, bracket,
        // quote or blank.
        size_t e = k;
        while (e < s_.size() && std::string_view(",:{}[]\" \t\r\n").find(s_[e]) == std::string_view::npos) ++e;
        keep(std::string(s_.substr(k, e - k)));
        k = e;
        continue;
      }
      ++k;
    }
    // A container cut short extends to the end of the text.
    return s_.size();
  }
  // A top-level scalar ends at ',', '}', ']' or a blank; for example, 12345 is kept, but null is
  // not.
  size_t e = i;
  while (e < s_.size() && std::string_view(",}] \t\r\n").find(s_[e]) == std::string_view::npos) ++e;
  keep(std::string(s_.substr(i, e - i)));
  return e;
}

std::string rpcMethodOf(std::string_view body, size_t limit) {
  if (kindOf(body) != BodyKind::Json) return {};
  std::vector<std::string> none;
  // Only the first limit characters are walked; nothing is hidden, so only method is read.
  JsonHider h(body.substr(0, std::min(body.size(), limit)), [](size_t, std::string_view) { return false; }, &none);
  h.run();
  return h.method;
}

std::string redactJsonStrings(std::string_view s, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t open = s.find('"', i);
    if (open == std::string_view::npos) break;
    size_t close = open + 1;
    while (close < s.size() && s[close] != '"') close += s[close] == '\\' ? 2 : 1;
    close = std::min(close, s.size());
    out.append(s.substr(i, open + 1 - i));
    const std::string_view inside = s.substr(open + 1, close - open - 1);
    // A literal without escapes is left to the plain search that follows.
    // Otherwise its value, and the value of a JSON text held in it (a body
    // echoed inside a string), are searched: the first that holds a secret
    // is rewritten, in the escapes of its level.
    auto holds = [&](const std::string& t) {
      return std::ranges::any_of(secrets, [&](const std::string& x) { return t.find(x) != std::string::npos; });
    };
    // once is computed only for a literal with escapes, and twice only when once still holds a
    // backslash, as with a JSON body quoted inside a string.
    std::string once = inside.find('\\') == std::string_view::npos ? std::string() : unescapeJson(inside);
    std::string twice = once.find('\\') == std::string::npos ? std::string() : unescapeJson(once);
    if (!once.empty() && holds(once)) {
      out += escapeJson(redactSecrets(once, secrets));
    } else if (!twice.empty() && holds(twice)) {
      // The redacted text is escaped twice to return it to the level it was read at.
      out += escapeJson(escapeJson(redactSecrets(twice, secrets)));
    } else {
      out += inside;
    }
    // A closing quote is written only when the original literal had one.
    if (close < s.size()) out += '"';
    i = close + 1;
  }
  // The text after the last literal is copied as it is.
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

}  // namespace qx::http::detail
