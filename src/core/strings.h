// Small text helpers the layers share. ASCII case folding for names on the
// wire (HTTP header names, JSON keys, URL schemes, AWS profile keys): only A-Z
// and a-z are folded (every other byte, UTF-8 included, compares as it is),
// so the result never depends on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace qx {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// s with A-Z turned into a-z.
inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// True when a and b are the same text but for the case of ASCII letters.
constexpr bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The two-character JSON escape of '"', '\\', line feed, carriage return and
// tab; empty for every other byte, which a JSON writer copies or writes as
// \u00XX.
constexpr std::string_view jsonShortEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return {};
  }
}

}  // namespace qx
