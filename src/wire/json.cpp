/*
 * Writes and reads JSON text on top of nlohmann::json. dump walks a value recursively through
 * write, writeObject and writeArray, producing compact output or one member per line. Every string
 * goes through appendQuoted and every float through formatFloat. parse and parseFirst share
 * parseText: it replaces invalid UTF-8 with U+FFFD, refuses deep nesting by a byte scan, then runs
 * the library's SAX-to-DOM parser and turns its exceptions into errors without the library's tag.
 * xmlTooDeep applies the same depth limit to XML by scanning its tags, and the detail functions
 * expose validSequence and tooDeep to the streaming reader.
 */
#include "wire/json.h"

#include <charconv>
#include <cmath>

#include "core/strings.h"

namespace qx::wire {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at the start of s, or 0 when its first
// byte does not start one (overlong forms, surrogates and code points past
// U+10FFFF are invalid).
size_t validSequence(std::string_view s) {
  // Only the second byte gets the narrowed lo and hi bounds. Those bounds refuse overlong forms
  // after E0 and F0, surrogates after ED, and values past U+10FFFF after F4; every later byte must
  // be 80 to BF. Example: ED A0 80 fails at A0, above hi 9F.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s is invalid, so a truncated character at the end of a
  // document becomes U+FFFD.
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

// Declared ahead because writeObject and writeArray recurse through it.
template <class J>
void write(std::string& out, const J& v, int indent, int level, Audience audience);

void newline(std::string& out, int indent, int level) {
  out += '\n';
  out.append(static_cast<size_t>(indent) * static_cast<size_t>(level), ' ');
}

template <class J>
void writeObject(std::string& out, const J& v, int indent, int level, Audience audience) {
  // Members come out in the container's own order: sorted by key for nlohmann::json, insertion
  // order for ordered_json.
  const auto& members = v.template get_ref<const typename J::object_t&>();
  if (members.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    // With indent >= 0 each member starts on its own line one level deeper. Indent 0 gives one
    // member per line with no leading spaces.
    if (indent >= 0) newline(out, indent, level + 1);
    appendQuoted(out, key, audience);
    out += indent >= 0 ? ": " : ":";
    write(out, value, indent, level + 1, audience);
  }
  // The closing brace goes back to the parent's level. Indent 2 at level 0 gives {, then a line
  // with two spaces and "a": 1, then }.
  if (indent >= 0) newline(out, indent, level);
  out += '}';
}

template <class J>
void writeArray(std::string& out, const J& v, int indent, int level, Audience audience) {
  const auto& items = v.template get_ref<const typename J::array_t&>();
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    if (indent >= 0) newline(out, indent, level + 1);
    write(out, item, indent, level + 1, audience);
  }
  if (indent >= 0) newline(out, indent, level);
  out += ']';
}

template <class J>
void write(std::string& out, const J& v, int indent, int level, Audience audience) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      // Integers print exactly from their 64-bit value, never through double.
      out += std::to_string(v.template get<int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return;
    case value_t::number_float:
      out += formatFloat(v.template get<double>());
      return;
    case value_t::string:
      appendQuoted(out, v.template get_ref<const std::string&>(), audience);
      return;
    case value_t::array:
      writeArray(out, v, indent, level, audience);
      return;
    case value_t::object:
      writeObject(out, v, indent, level, audience);
      return;
    case value_t::binary: {
      // Not produced by the reader; written as the array of its bytes.
      J bytes = J::array();
      for (auto b : v.get_binary()) bytes.push_back(static_cast<uint64_t>(b));
      writeArray(out, bytes, indent, level, audience);
      return;
    }
  }
}

template <class J>
std::string dumpAny(const J& v, int indent, Audience audience) {
  std::string out;
  write(out, v, indent, 0, audience);
  return out;
}

// Counts nesting outside strings; true when it passes kMaxDepth.
bool tooDeep(std::string_view s) {
  // A byte scan, not a parse. A backslash inside a string skips the next byte so \" does not end
  // it, and closers with nothing open are ignored, which leaves malformed text for the parser to
  // refuse. kMaxDepth + 1 opening brackets in a row return true on the last one.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Bytes that are not valid UTF-8 become U+FFFD, as the services' own decoders
// treat them, instead of failing the whole document.
std::string_view sanitize(std::string_view text, std::string& storage) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = validSequence(text.substr(i));
    if (n == 0) break;
    i += n;
  }
  if (i == text.size()) return text;
  storage.reserve(text.size() + 16);
  storage.assign(text.substr(0, i));
  while (i < text.size()) {
    size_t n = validSequence(text.substr(i));
    if (n == 0) {
      // Each invalid byte gets its own U+FFFD and the scan resumes at the next byte, so C0 80
      // yields two replacement characters.
      storage += "\xEF\xBF\xBD";
      ++i;
    } else {
      storage.append(text.substr(i, n));
      i += n;
    }
  }
  // The view points into storage, which must outlive it.
  return storage;
}

// A message without the tag, or without "] " after it, is kept whole.
std::string parseMessage(const std::exception& e) {
  std::string_view what = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

Result<nlohmann::json> parseText(std::string_view text, bool strict) {
  std::string storage;
  text = sanitize(text, storage);
  // Depth is checked on the sanitized text before any value is built.
  if (tooDeep(text)) return fail("exceeded max depth");
  try {
    nlohmann::json result;
    // The true argument makes the DOM parser throw on a syntax error instead of leaving a
    // discarded value.
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(result, true);
    // strict decides whether text after the first value is an error; parseFirst passes false.
    nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, strict);
    return result;
  } catch (const nlohmann::json::exception& e) {
    return fail(parseMessage(e));
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s, Audience audience) {
  out += '"';
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      if (auto e = jsonShortEscape(c); !e.empty()) {
        out += e;
      } else {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    const size_t n = validSequence(s.substr(i));
    if (n == 0) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // C1 controls (C2 80 to C2 9F), for a person.
    if (n == 2 && c == 0xC2 && audience == Audience::Person && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(s[i + 1]);
      out.append(s.substr(start, i - start));
      out += "\\u00";
      out += kHex[d >> 4];
      out += kHex[d & 0xF];
      i += 2;
      start = i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end lines in JavaScript.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out.append(s.substr(start, i - start));
      out += "\\u202";
      out += kHex[static_cast<unsigned char>(s[i + 2]) & 0xF];
      i += 3;
      start = i;
      continue;
    }
    i += n;
  }
  // The tail after the last escape is copied whole.
  out.append(s.substr(start));
  out += '"';
}

std::string quote(std::string_view s, Audience audience) {
  std::string out;
  appendQuoted(out, s, audience);
  return out;
}

// to_chars with no precision gives the shortest digits that read back exactly; the magnitude picks
// fixed or scientific form. 0.0000001 is below 1e-6, so scientific gives 1e-07, trimmed below to
// 1e-7, and 1e21 gives 1e+21. Zero always takes fixed form.
std::string formatFloat(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, v, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (exponent) {
    // A two-digit negative exponent loses its leading zero: 1e-07 -> 1e-7.
    const size_t n = s.size();
    // Only a 0 right after e- in a two-digit exponent is dropped; e+ exponents and three-digit
    // ones such as e-100 stay as they are.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

std::string dump(const nlohmann::ordered_json& v, int indent, Audience audience) { return dumpAny(v, indent, audience); }
std::string dump(const nlohmann::json& v, int indent, Audience audience) { return dumpAny(v, indent, audience); }

// Scans for < and sorts out what follows. Comments, CDATA, processing instructions and
// declarations are skipped to their terminator without counting. An end tag lowers the depth, and
// anything else is a start tag that raises it unless it ends in />. A construct with no terminator
// skips to the end of the text.
bool xmlTooDeep(std::string_view s) {
  size_t depth = 0;
  size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    const size_t at = s.find(end, i);
    i = at == std::string_view::npos ? s.size() : at + end.size();
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      skipPast(">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      // A start tag: find its end outside quoted attribute values.
      char quote = 0;
      size_t j = i + 1;
      for (; j < s.size(); ++j) {
        if (quote) {
          if (s[j] == quote) quote = 0;
        } else if (s[j] == '"' || s[j] == '\'') {
          quote = s[j];
        } else if (s[j] == '>') {
          break;
        }
      }
      // A start tag cut off by the end of the text is still counted as an open element.
      const bool selfClosing = j < s.size() && s[j - 1] == '/';
      if (!selfClosing && ++depth > kMaxDepth) return true;
      i = j + 1;
    }
  }
  return false;
}

Result<nlohmann::json> parse(std::string_view text) { return parseText(text, true); }
Result<nlohmann::json> parseFirst(std::string_view text) { return parseText(text, false); }

}  // namespace qx::wire

namespace qx::wire {

std::string_view toValidUTF8(std::string_view text, std::string& storage) { return sanitize(text, storage); }

}  // namespace qx::wire

namespace qx::wire::detail {

size_t utf8SequenceLength(std::string_view s) { return validSequence(s); }
bool nestsTooDeep(std::string_view text) { return tooDeep(text); }

}  // namespace qx::wire::detail
