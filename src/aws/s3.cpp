#include "aws/s3.h"

namespace qx::aws {
namespace {

// Names that work as one host name label under TLS: 3 to 63 lower-case
// letters, digits and hyphens, starting and ending with a letter or digit.
// Others (dots, upper case, from the older naming rules) go in the path.
bool hostLabel(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  for (char c : bucket)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return bucket.front() != '-' && bucket.back() != '-';
}

}  // namespace

ServiceRequest getObjectRequest(std::string_view bucket, std::string_view key, const Endpoint& endpoint) {
  ServiceRequest req;
  req.service = "s3";
  req.method = "GET";
  if (endpoint.s3PathStyle || !hostLabel(bucket)) {
    req.path = "/" + uriEncode(bucket, false) + "/" + uriEncode(key, true);
  } else {
    req.hostPrefix = std::string(bucket) + ".";
    req.path = "/" + uriEncode(key, true);
  }
  req.errors = ErrorFormat::Xml;
  // S3 signs the path exactly as sent and wants the payload hash (of the
  // empty body here) in its own signed header.
  req.signing.normalizePath = false;
  req.signing.escapePath = false;
  req.signing.contentSha256Header = true;
  // An object may hold credentials (a service account's key file).
  req.trace.answerNote = "S3 object content";
  return req;
}

Result<std::string> S3::getObject(std::string_view bucket, std::string_view key) const {
  if (bucket.empty())
    return fail("InvalidParameter: 1 validation error(s) found.\n- minimum field size of 1, GetObjectInput.Bucket.");
  if (key.empty())
    return fail("InvalidParameter: 1 validation error(s) found.\n- minimum field size of 1, GetObjectInput.Key.");
  auto endpoint = session_.endpoint("s3");
  if (!endpoint) return std::unexpected(endpoint.error());
  auto resp = session_.send(getObjectRequest(bucket, key, *endpoint));
  if (!resp) return std::unexpected(resp.error());
  return std::move(resp->body);
}

}  // namespace qx::aws
