/*
 * Posts one encoded batch to the collection endpoint and turns the answer into a result. Each
 * worker's send calls postBatch once per attempt. Transport failures and statuses of 300 or more
 * are logged, the latter with a shortened, terminal-safe copy of the response body.
 */
#include "analytics/request.h"

#include <fmt/format.h>

#include "analytics/message.h"
#include "http/status.h"
#include "print/sanitize.h"

namespace qx::analytics {
namespace {

// The first kMaxLoggedBody bytes, not splitting a UTF-8 sequence, made safe
// for a terminal: the body is whatever the peer chose to send.
std::string loggedBody(std::string_view body) {
  if (body.size() > kMaxLoggedBody) {
    // Start at the first excluded byte and back up over continuation bytes (10xxxxxx) to a lead
    // byte, so a split character is dropped whole. For example, a two-byte character at bytes
    // 1023–1024 gives cut 1023.
    size_t cut = kMaxLoggedBody;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    body = body.substr(0, cut);
  }
  return print::caret(body);
}

}  // namespace

std::string_view statusText(long code) { return http::statusText(code); }

Result<void> postBatch(const http::Client& http, const BatchTarget& target, std::string body, const Logger& log) {
  http::Request req;
  req.method = "POST";
  req.url = target.url;
  req.headers = {{"User-Agent", fmt::format("{} (version: {})", kLibraryName, kLibraryVersion)},
                 {"Content-Type", "application/json"}};
  req.body = std::move(body);
  req.auth = http::BasicAuth{target.writeKey, ""};
  req.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(target.timeout);

  auto res = http.send(req);
  if (!res) {
    log.error("sending request - " + print::caret(res.error().message));
    return std::unexpected(res.error());
  }
  // Any status below 300 counts as delivered, so send stops trying.
  if (res->status < 300) return {};
  std::string status = std::to_string(res->status);
  // For example, 503 becomes "503 Service Unavailable", while a code with no phrase stays bare
  // digits.
  if (auto text = statusText(res->status); !text.empty()) status += " " + std::string(text);
  log.error(fmt::format("response {} – {}", status, loggedBody(res->body)));
  return fail(status);
}

}  // namespace qx::analytics
