#include "http/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "core/caret.h"
#include "core/redact.h"
#include "core/strings.h"
#include "http/status.h"

namespace qx::http {
namespace {

constexpr std::string_view kHidden = "<hidden>";
constexpr size_t kMinSecret = 4;
// Of a long body, this much beyond the limit is still searched for secrets,
// so a secret that starts just before the cut is recognised whole.
constexpr size_t kSecretMargin = 4096;

// Secrets seen so far in this process, longest first (so that a secret
// inside a longer one never leaves part of the longer one behind).
struct Known {
  std::mutex mu;
  std::vector<std::string> values;
  bool environmentRead = false;

  void add(std::vector<std::string> more) {
    std::lock_guard lock(mu);
    if (!environmentRead) {
      environmentRead = true;
      // The credentials the AWS layer may take from the environment: they
      // travel inside request bodies (the secrets service's calls) and may
      // come back in a service's echo of them.
      for (const char* name : {"AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_CONTAINER_AUTHORIZATION_TOKEN"})
        if (const char* v = std::getenv(name)) more.emplace_back(v);
    }
    bool changed = false;
    for (auto& v : more) {
      if (v.size() < kMinSecret || std::find(values.begin(), values.end(), v) != values.end()) continue;
      values.push_back(std::move(v));
      changed = true;
    }
    if (changed) std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  }

  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return values;
  }
};

Known& known() {
  static auto* k = new Known;  // never destroyed: threads may trace during exit
  return *k;
}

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

// The text of a JSON string literal's inside, escapes resolved; tolerant of
// a literal cut short or badly escaped (what cannot be read is kept).
std::string unescapeJson(std::string_view s) {
  std::string out;
  out.reserve(s.size());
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

// Walks JSON text (which may be cut short, or not JSON at all) and replaces
// the value of every object member the rule picks with "<hidden>", keeping
// the strings it hid. Iterative, since a hostile body may nest deeper than
// any stack.
class JsonHider {
 public:
  // depth: 1 for the members of the outermost object.
  using Rule = std::function<bool(size_t depth, std::string_view key)>;

  JsonHider(std::string_view s, Rule rule, std::vector<std::string>* found)
      : s_(s), rule_(std::move(rule)), found_(found) {}

  std::string run() {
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
          if (stack.size() == 1 && key == "method") {
            const size_t v = skipSpace(i);
            if (v < s_.size() && s_[v] == '"') method = textAt(v);
          }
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

  std::string method;  // the outermost object's "method" member, when it is a string

 private:
  // The string literal that starts at s_[i]: the index just past it (the end
  // of the text for one cut short) and whether its closing quote was there.
  struct Literal {
    size_t end;
    bool closed;
  };
  Literal literalAt(size_t i) const {
    for (size_t k = i + 1; k < s_.size(); ++k) {
      if (s_[k] == '\\') {
        ++k;
      } else if (s_[k] == '"') {
        return {k + 1, true};
      }
    }
    return {s_.size(), false};
  }

  size_t stringEnd(size_t i) const { return literalAt(i).end; }

  // The text of the literal that starts at s_[i].
  std::string textAt(size_t i) const {
    const Literal l = literalAt(i);
    return unescapeJson(s_.substr(i + 1, l.end - i - 1 - (l.closed ? 1 : 0)));
  }

  size_t skipSpace(size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\r' || s_[i] == '\n')) ++i;
    return i;
  }

  void keep(std::string value) {
    if (value.size() >= kMinSecret && value != "true" && value != "false" && value != "null")
      found_->push_back(std::move(value));
  }

  // Index just past the value that starts at s_[i]; keeps every string
  // value and scalar inside it (member names are not secrets).
  size_t skipValue(size_t i) {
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
          if (after >= s_.size() || s_[after] != ':') keep(textAt(k));
          k = end;
          continue;
        }
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return k + 1;
        } else if (d != ',' && d != ':' && d != ' ' && d != '\t' && d != '\r' && d != '\n') {
          size_t e = k;
          while (e < s_.size() && std::string_view(",:{}[]\" \t\r\n").find(s_[e]) == std::string_view::npos) ++e;
          keep(std::string(s_.substr(k, e - k)));
          k = e;
          continue;
        }
        ++k;
      }
      return s_.size();
    }
    size_t e = i;
    while (e < s_.size() && std::string_view(",}] \t\r\n").find(s_[e]) == std::string_view::npos) ++e;
    keep(std::string(s_.substr(i, e - i)));
    return e;
  }

  std::string_view s_;
  Rule rule_;
  std::vector<std::string>* found_;
};

// The contents of XML elements with secret names hidden (AWS answers that
// carry credentials are XML), keeping what was hidden.
std::string hideXml(std::string_view s, std::vector<std::string>& found) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t lt = s.find('<', i);
    const size_t gt = lt == std::string_view::npos ? lt : s.find('>', lt);
    if (gt == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, gt + 1 - i));
    i = gt + 1;
    std::string_view tag = s.substr(lt + 1, gt - lt - 1);
    if (tag.empty() || tag.front() == '/' || tag.front() == '?' || tag.front() == '!' || tag.back() == '/') continue;
    tag = tag.substr(0, tag.find_first_of(" \t\r\n"));
    if (const size_t colon = tag.find(':'); colon != std::string_view::npos) tag = tag.substr(colon + 1);
    if (!secretName(tag)) continue;
    size_t end = s.find('<', i);
    if (end == std::string_view::npos) end = s.size();
    if (end - i >= kMinSecret) found.emplace_back(s.substr(i, end - i));
    out += kHidden;
    i = end;
  }
  return out;
}

enum class BodyKind { Json, Xml, Other };

BodyKind kindOf(std::string_view body) {
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '{' || c == '[') return BodyKind::Json;
    if (c == '<') return BodyKind::Xml;
    return BodyKind::Other;
  }
  return BodyKind::Other;
}

// What a body shows before the known secrets are hidden and it is cut: the
// first part of it (limit plus a margin) with secret members hidden.
std::string hideInBody(std::string_view body, size_t limit, const JsonHider::Rule& rule, std::vector<std::string>& found) {
  std::string_view window = body.substr(0, std::min(body.size(), limit + kSecretMargin));
  switch (kindOf(window)) {
    case BodyKind::Json: return JsonHider(window, rule, &found).run();
    case BodyKind::Xml: return hideXml(window, found);
    case BodyKind::Other: break;
  }
  return std::string(window);
}

std::string requestMethodOf(std::string_view body) {
  if (kindOf(body) != BodyKind::Json) return {};
  std::vector<std::string> none;
  JsonHider h(body.substr(0, std::min(body.size(), kTraceBodyLimit + kSecretMargin)),
              [](size_t, std::string_view) { return false; }, &none);
  h.run();
  return h.method;
}

bool hiddenHeader(std::string_view name) {
  return equalFold(name, "Authorization") || equalFold(name, "Proxy-Authorization") || equalFold(name, "Cookie") ||
         equalFold(name, "Set-Cookie") || secretName(name);
}

// The password of "scheme://user:password@host/..." (empty when there is none).
std::string urlPassword(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(authority.substr(colon + 1, at - colon - 1));
}

// The address with its password and the values of secret query parameters
// (tokens, signatures) hidden.
std::string traceUrl(std::string_view url, std::vector<std::string>& found) {
  if (auto pw = urlPassword(url); !pw.empty()) found.push_back(std::move(pw));
  std::string out = redactURL(url);
  const size_t q = out.find('?');
  if (q == std::string::npos) return out;
  std::string query = out.substr(q + 1), rebuilt;
  const size_t fragment = query.find('#');
  const std::string tail = fragment == std::string::npos ? "" : query.substr(fragment);
  if (fragment != std::string::npos) query.resize(fragment);
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string_view part(query.data() + start, amp - start);
    const size_t eq = part.find('=');
    if (!rebuilt.empty() || start > 0) rebuilt += '&';
    if (eq != std::string_view::npos &&
        (secretName(part.substr(0, eq)) || lowerAscii(part.substr(0, eq)).find("signature") != std::string::npos)) {
      found.emplace_back(part.substr(eq + 1));
      rebuilt.append(part.substr(0, eq + 1)).append(kHidden);
    } else {
      rebuilt.append(part);
    }
    start = amp + 1;
  }
  return out.substr(0, q + 1) + rebuilt + tail;
}

// Known secrets hidden, controls and invalid UTF-8 in caret form.
std::string shown(std::string_view text, const std::vector<std::string>& secrets) {
  return caretBytes(redactSecrets(std::string(text), secrets));
}

// Each line of a body behind the block's marker for its direction, cut after
// limit bytes with a note of the rest.
void appendBody(std::string& out, std::string_view marker, std::string text, size_t total, size_t limit) {
  bool cut = total > limit;
  if (text.size() > limit) {
    size_t at = limit;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) --at;
    text.resize(at);
    cut = true;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.append(marker).append(text, start, nl - start).append("\n");
    start = nl + 1;
  }
  if (cut) {
    out.append(marker).append("[body cut after ").append(std::to_string(limit)).append(" bytes: ");
    out.append(std::to_string(total - std::min(total, limit))).append(" more not shown, ");
    out.append(std::to_string(total)).append(" in all]\n");
  }
}

std::string milliseconds(std::chrono::nanoseconds took) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", std::chrono::duration<double, std::milli>(took).count());
  return buf;
}

// The AWS action a request asks for: its X-Amz-Target header (JSON
// protocols), else the Action parameter of its form body or of its query
// (query protocols); empty for any other request.
std::string awsAction(const Request& request) {
  for (const auto& h : request.headers)
    if (equalFold(h.name, "X-Amz-Target")) return h.value;
  auto param = [](std::string_view params) -> std::string {
    for (size_t at = 0; at < params.size();) {
      const size_t amp = std::min(params.find('&', at), params.size());
      const std::string_view pair = params.substr(at, amp - at);
      if (pair.starts_with("Action=")) return std::string(pair.substr(7));
      at = amp + 1;
    }
    return {};
  };
  for (const auto& h : request.headers)
    if (equalFold(h.name, "Content-Type") && h.value.starts_with("application/x-www-form-urlencoded"))
      if (auto action = param(request.body); !action.empty()) return action;
  const size_t query = request.url.find('?');
  if (query == std::string::npos) return {};
  const size_t fragment = std::min(request.url.find('#', query), request.url.size());
  return param(std::string_view(request.url).substr(query + 1, fragment - query - 1));
}

}  // namespace

bool secretName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (char c : name)
    if (c != '-' && c != '_' && c != ' ') folded += lowerAscii(c);
  for (std::string_view word : {"password", "passwd", "pwd", "secret", "token", "ciphertext", "plaintext", "privatekey"})
    if (folded.find(word) != std::string::npos) return true;
  return false;
}

bool traceEnabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUORVEX_DEBUG");
    return v != nullptr && std::string_view(v) == "api";
  }();
  return on;
}

void traceSecret(std::string_view value) { known().add({std::string(value)}); }

std::string formatExchange(const Request& request, const Result<Response>& result, std::chrono::nanoseconds took,
                           size_t bodyLimit) {
  std::vector<std::string> found;
  const std::string url = traceUrl(request.url, found);

  // Request headers: secret ones hidden (and remembered).
  bool s3 = false;
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& h : request.headers) {
    if (!hiddenHeader(h.name)) {
      sent.emplace_back(h.name, h.value);
      continue;
    }
    // A SigV4 signature names its service in the credential scope.
    if (equalFold(h.name, "Authorization") && h.value.find("/s3/aws4_request") != std::string::npos) s3 = true;
    found.push_back(h.value);
    sent.emplace_back(h.name, std::string(kHidden));
  }
  if (request.auth) {
    found.push_back(request.auth->user);
    found.push_back(request.auth->password);
    sent.emplace_back("Authorization", "Basic " + std::string(kHidden));
  }

  // The secrets service's encryption parameters and decryption results are
  // hidden whole, whatever their members are called.
  const std::string rpcMethod = requestMethodOf(request.body);
  const std::string requestBody = hideInBody(
      request.body, bodyLimit,
      [&](size_t depth, std::string_view key) {
        return secretName(key) || (depth == 1 && key == "params" && rpcMethod == "Secret.Encrypt");
      },
      found);

  std::string responseBody;
  bool replaced = false;  // responseBody is a note in place of the body
  if (result) {
    const std::string_view body = result->body;
    const bool ok = result->status >= 200 && result->status < 300;
    std::string path = request.url.substr(0, request.url.find('?'));
    if (s3 && request.method == "GET" && ok) {
      responseBody = "[S3 object content not shown: " + std::to_string(body.size()) + " bytes]";
      replaced = true;
    } else if (request.method == "PUT" && path.ends_with("/latest/api/token")) {
      found.emplace_back(body);
      responseBody = "[instance metadata token not shown: " + std::to_string(body.size()) + " bytes]";
      replaced = true;
    } else {
      responseBody = hideInBody(
          body, bodyLimit,
          [&](size_t depth, std::string_view key) {
            return secretName(key) || (depth == 1 && key == "result" && rpcMethod == "Secret.Decrypt");
          },
          found);
    }
  }

  known().add(std::move(found));
  const std::vector<std::string> secrets = known().snapshot();

  std::string out;
  out.reserve(1024 + requestBody.size() + responseBody.size());
  out.append(">>> ").append(shown(request.method, secrets)).append(" ").append(shown(url, secrets));
  if (const std::string action = awsAction(request); !action.empty()) out.append(" (").append(shown(action, secrets)).append(")");
  out.append("\n");
  for (const auto& [name, value] : sent) out.append("> ").append(shown(name, secrets)).append(": ").append(shown(value, secrets)).append("\n");
  if (!request.body.empty()) {
    out.append(">\n");
    appendBody(out, "> ", shown(requestBody, secrets), request.body.size(), bodyLimit);
  }
  if (!result) {
    out.append("<<< failed after ").append(milliseconds(took)).append(": ").append(shown(result.error().message, secrets)).append("\n");
  } else {
    out.append("<<< ").append(std::to_string(result->status));
    if (auto text = statusText(result->status); !text.empty()) out.append(" ").append(text);
    out.append(" after ").append(milliseconds(took)).append("\n");
    for (const auto& h : result->headers)
      out.append("< ").append(shown(h.name, secrets)).append(": ").append(hiddenHeader(h.name) ? std::string(kHidden) : shown(h.value, secrets)).append("\n");
    if (!result->body.empty()) {
      out.append("<\n");
      appendBody(out, "< ", shown(responseBody, secrets), replaced ? responseBody.size() : result->body.size(), bodyLimit);
    }
  }
  out.append("\n");
  return out;
}

void traceExchange(const Request& request, const Result<Response>& result, std::chrono::nanoseconds took) {
  if (!traceEnabled()) return;
  const std::string block = formatExchange(request, result, took);
  // One write per block, so blocks of concurrent exchanges never interleave.
  static std::mutex mu;
  static bool first = true;
  std::lock_guard lock(mu);
  if (first) {
    // The first block says which build wrote the trace.
    static constexpr std::string_view kVersion = "quorvex version " QX_VERSION "\n";
    std::fwrite(kVersion.data(), 1, kVersion.size(), stderr);
    first = false;
  }
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qx::http
