#include "http/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/caret.h"
#include "core/redact.h"
#include "core/strings.h"
#include "http/hide.h"
#include "http/status.h"

namespace qx::http {
namespace {

using detail::BodyKind;
using detail::hideXml;
using detail::JsonHider;
using detail::kHidden;
using detail::kindOf;
using detail::kMinSecret;
// Of a long body, this much beyond the limit is still searched for secrets,
// so a secret that starts just before the cut is recognised whole.
constexpr size_t kSecretMargin = 4096;

// Secrets seen so far in this process, longest first (so that a secret
// inside a longer one never leaves part of the longer one behind).
struct Known {
  std::mutex mu;
  std::vector<std::string> values;

  void add(std::vector<std::string> more) {
    std::lock_guard lock(mu);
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

// The marks of JSON-RPC methods, from traceMarksForMethod.
struct MethodMarks {
  std::mutex mu;
  std::vector<std::pair<std::string, TraceMarks>> byMethod;

  std::optional<TraceMarks> find(std::string_view method) {
    std::lock_guard lock(mu);
    for (const auto& [m, marks] : byMethod)
      if (m == method) return marks;
    return std::nullopt;
  }
};

MethodMarks& methodMarks() {
  static auto* m = new MethodMarks;  // never destroyed, like known()
  return *m;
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

bool hiddenHeader(std::string_view name) {
  return equalFold(name, "Authorization") || equalFold(name, "Proxy-Authorization") || equalFold(name, "Cookie") ||
         equalFold(name, "Set-Cookie") || secretName(name);
}

// The address with its password and the values of secret query parameters
// (tokens, signatures) hidden.
std::string traceUrl(std::string_view url, std::vector<std::string>& found) {
  // As written and percent-decoded: a service may echo either.
  for (auto& pw : urlPasswords(url)) found.push_back(std::move(pw));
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

// A body as shown: in a JSON one, known secrets are found in the decoded
// value of every string, whatever escapes spell them.
std::string shownBody(std::string_view text, const std::vector<std::string>& secrets) {
  if (kindOf(text) == BodyKind::Json) return shown(detail::redactJsonStrings(text, secrets), secrets);
  return shown(text, secrets);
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

void traceMarksForMethod(std::string method, TraceMarks marks) {
  MethodMarks& m = methodMarks();
  std::lock_guard lock(m.mu);
  for (auto& [name, existing] : m.byMethod)
    if (name == method) {
      existing = std::move(marks);
      return;
    }
  m.byMethod.emplace_back(std::move(method), std::move(marks));
}

std::string formatExchange(const Request& request, const Result<Response>& result, std::chrono::nanoseconds took,
                           size_t bodyLimit) {
  std::vector<std::string> found;
  const std::string url = traceUrl(request.url, found);

  // Request headers: secret ones hidden (and remembered).
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& h : request.headers) {
    if (!hiddenHeader(h.name)) {
      sent.emplace_back(h.name, h.value);
      continue;
    }
    found.push_back(h.value);
    sent.emplace_back(h.name, std::string(kHidden));
  }
  if (request.auth) {
    found.push_back(request.auth->user);
    found.push_back(request.auth->password);
    sent.emplace_back("Authorization", "Basic " + std::string(kHidden));
  }

  // What the sender marked: on the request, or for its JSON-RPC method.
  TraceMarks marks = request.trace;
  if (marks.requestMember.empty() && marks.answerMember.empty() && marks.answerNote.empty()) {
    const std::string rpcMethod = detail::rpcMethodOf(request.body, kTraceBodyLimit + kSecretMargin);
    if (!rpcMethod.empty())
      if (auto m = methodMarks().find(rpcMethod)) marks = std::move(*m);
  }
  auto rule = [&](const std::string& member) {
    return [&](size_t depth, std::string_view key) {
      return secretName(key) || (depth == 1 && !member.empty() && key == member);
    };
  };
  const std::string requestBody = hideInBody(request.body, bodyLimit, rule(marks.requestMember), found);

  std::string responseBody;
  bool replaced = false;  // responseBody is a note in place of the body
  if (result) {
    const std::string_view body = result->body;
    const bool ok = result->status >= 200 && result->status < 300;
    if (ok && !marks.answerNote.empty()) {
      if (marks.answerSecret) found.emplace_back(body);
      responseBody = "[" + marks.answerNote + " not shown: " + std::to_string(body.size()) + " bytes]";
      replaced = true;
    } else {
      responseBody = hideInBody(body, bodyLimit, rule(marks.answerMember), found);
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
    appendBody(out, "> ", shownBody(requestBody, secrets), request.body.size(), bodyLimit);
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
      appendBody(out, "< ", replaced ? shown(responseBody, secrets) : shownBody(responseBody, secrets), replaced ? responseBody.size() : result->body.size(), bodyLimit);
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
