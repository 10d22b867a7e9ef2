#include "core/redact.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>
#include <vector>

#include "core/strings.h"

namespace qx {
namespace {

constexpr std::string_view kRedacted = "<REDACTED>";

// How a JSON writer escapes a string's contents.
struct EscapeStyle {
  bool html;   // < > & as \u003c \u003e \u0026 (Go, and our own writer)
  bool upper;  // hex digits of \u escapes in upper case
};

std::string escape(std::string_view s, EscapeStyle style) {
  const char* hex = style.upper ? "0123456789ABCDEF" : "0123456789abcdef";
  auto u = [&](std::string& out, unsigned c) {
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const auto c = static_cast<unsigned char>(ch);
    // U+2028 and U+2029 (E2 80 A8/A9) end lines in JavaScript; the writers
    // that escape HTML characters escape these too.
    if (style.html && c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out += "\\u202";
      out += hex[static_cast<unsigned char>(s[i + 2]) & 0xF];
      i += 2;
      continue;
    }
    if (auto e = jsonShortEscape(c); !e.empty()) {
      out += e;
    } else if (c == '<' || c == '>' || c == '&' ? style.html : c < 0x20) {
      u(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

void replaceAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + kRedacted.size()))
    text.replace(at, what.size(), kRedacted);
}

void redactOne(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  // Longest forms first, so a shorter one never leaves part of a longer one.
  std::vector<std::string> forms;
  for (EscapeStyle style : {EscapeStyle{true, false}, EscapeStyle{true, true}, EscapeStyle{false, false},
                            EscapeStyle{false, true}}) {
    std::string once = escape(secret, style);
    forms.push_back(escape(once, style));
    forms.push_back(std::move(once));
  }
  forms.emplace_back(secret);
  for (const auto& f : forms) replaceAll(text, f);
}

}  // namespace

std::string redactSecrets(std::string text, std::initializer_list<std::string_view> secrets) {
  for (auto secret : secrets) redactOne(text, secret);
  return text;
}

std::string redactSecrets(std::string text, const std::vector<std::string>& secrets) {
  // Longer secrets first, so one that holds another is still found whole.
  std::vector<std::string_view> order(secrets.begin(), secrets.end());
  std::ranges::stable_sort(order, std::greater{}, &std::string_view::size);
  for (auto secret : order) redactOne(text, secret);
  return text;
}

namespace {

// Where the password of the URL's user information lies: [begin, end) in
// url, or begin == end == npos when there is none.
std::pair<size_t, size_t> passwordSpan(std::string_view url) {
  constexpr auto none = std::pair{std::string_view::npos, std::string_view::npos};
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return none;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return none;
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return none;
  return {start + colon + 1, start + at};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigit(s[i + 1])) >= 0 && (lo = hexDigit(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string redactURL(std::string_view url) {
  const auto [begin, end] = passwordSpan(url);
  if (begin == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, begin));
  out += "xxxxx";
  out += url.substr(end);
  return out;
}

std::vector<std::string> urlPasswords(std::string_view url) {
  const auto [begin, end] = passwordSpan(url);
  if (begin == std::string_view::npos || begin == end) return {};
  std::vector<std::string> out{std::string(url.substr(begin, end - begin))};
  if (std::string decoded = percentDecode(out.front()); decoded != out.front()) out.push_back(std::move(decoded));
  return out;
}

}  // namespace qx
