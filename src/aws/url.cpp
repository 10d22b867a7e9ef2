/*
 * Splits an absolute http(s) URL into a lower-case scheme, the Host header value, the path and the
 * query, as signing needs them. The fragment and any user information are dropped, the scheme's
 * default port is removed, and an empty path becomes "/".
 */
#include "aws/url.h"

#include <algorithm>
#include <cctype>

#include "core/strings.h"

namespace qx::aws {

Result<Url> parseUrl(std::string_view url) {
  Url u;
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail("invalid endpoint URL: missing scheme");
  u.scheme = lowerAscii(url.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https")
    return fail("invalid endpoint URL: scheme must be http or https");
  std::string_view rest = url.substr(sep + 3);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  auto pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  // This check must come before authority.front() below, which needs a non-empty view.
  if (authority.empty()) return fail("invalid endpoint URL: missing host");

  // Leave the default port out of the Host header, as clients send it.
  std::string_view defaultPort = u.scheme == "https" ? ":443" : ":80";
  bool bracketed = authority.front() == '[';
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (!bracketed || colon > authority.find(']')) &&
      authority.substr(colon) == defaultPort)
    authority = authority.substr(0, colon);
  u.host = std::string(authority);

  auto q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  u.path = path.empty() ? std::string(1, '/') : std::string(path);
  if (q != std::string_view::npos) u.query = std::string(rest.substr(q + 1));
  return u;
}

}  // namespace qx::aws
