/*
 * Resolves a service's base URL: a per-service AWS_ENDPOINT_URL_ variable, then the global one,
 * then a public host built from service and region. Override URLs lose trailing slashes, and S3
 * then uses path-style addressing.
 */
#include "aws/endpoints.h"

#include <algorithm>
#include <cctype>

namespace qx::aws {
namespace {

// Maps "dynamodb" to "DYNAMODB"; hyphens and spaces become underscores, fitting a variable name.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c == '-' || c == ' ' ? '_' : static_cast<char>(std::toupper(c)); });
  return out;
}

std::string withoutTrailingSlash(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace

Endpoint resolveEndpoint(const Env& env, std::string_view service, std::string_view region) {
  Endpoint e;
  auto override = lookupNonEmpty(env, "AWS_ENDPOINT_URL_" + upper(service));
  if (!override) override = lookupNonEmpty(env, "AWS_ENDPOINT_URL");
  if (override) {
    e.url = withoutTrailingSlash(*override);
    e.overridden = true;
    e.s3PathStyle = service == "s3";
    return e;
  }
  // The China partition has a domain of its own.
  std::string_view domain = region.starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
  e.url = "https://" + std::string(service) + "." + std::string(region) + "." + std::string(domain);
  return e;
}

}  // namespace qx::aws
