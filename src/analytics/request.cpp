#include "analytics/request.h"

#include <fmt/format.h>

#include "analytics/message.h"
#include "print/sanitize.h"

namespace qx::analytics {
namespace {

// The first kMaxLoggedBody bytes, not splitting a UTF-8 sequence, made safe
// for a terminal: the body is whatever the peer chose to send.
std::string loggedBody(std::string_view body) {
  if (body.size() > kMaxLoggedBody) {
    size_t cut = kMaxLoggedBody;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    body = body.substr(0, cut);
  }
  return print::Caret(body);
}

}  // namespace

std::string_view statusText(long code) {
  switch (code) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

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
    log.error("sending request - " + print::Caret(res.error().message));
    return std::unexpected(res.error());
  }
  if (res->status < 300) return {};
  std::string status = std::to_string(res->status);
  if (auto text = statusText(res->status); !text.empty()) status += " " + std::string(text);
  log.error(fmt::format("response {} – {}", status, loggedBody(res->body)));
  return fail(status);
}

}  // namespace qx::analytics
