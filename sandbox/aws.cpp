/*
 * Plays an AWS endpoint on one handler. handleAws picks the protocol and signing name: ECS or
 * DynamoDB JSON when X-Amz-Target names one, the STS query form for a form-encoded POST, and S3
 * otherwise. For S3 it also finds the bucket and key and asks World for the bucket's region. It
 * then calls checkSignature, which parses the Authorization header and X-Amz-Date, checks the key
 * id, clock skew and credential scope, and signs the request again with the sandbox's secret to
 * compare the signature and signed-header list. Each failure travels as a "Code:message" string,
 * which awsError renders in the protocol's own error body and status.
 */
#include "sandbox/aws.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <set>

#include "aws/sigv4.h"
#include "wire/json.h"

namespace qx::sandbox {
namespace {

// Returns a lowercased copy, used so header names match regardless of case. Passing each char
// through unsigned char keeps std::tolower away from negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Escapes <, >, & and ". Apostrophes pass unchanged, and every use here places the result inside
// element text.
std::string xmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// 20150830T123600Z
std::optional<std::chrono::system_clock::time_point> parseAmzDate(std::string_view s) {
  // Expects exactly YYYYMMDDTHHMMSSZ. For example, 20150830T123600Z gives year 2015, tm_mon 7
  // (months count from 0), day 30, 12:36:00.
  if (s.size() != 16 || s[8] != 'T' || s[15] != 'Z') return std::nullopt;
  std::tm tm{};
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      // A non-digit makes num return -1, which drives that tm field negative so the check below
      // rejects it. For the year, -1 - 1900 is -1901.
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(9, 2);
  tm.tm_min = num(11, 2);
  tm.tm_sec = num(13, 2);
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mday < 0 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0)
    return std::nullopt;
  // timegm reads tm as UTC, matching the Z suffix.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The members of "AWS4-HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=...".
struct Authorization {
  std::string accessKeyId, day, region, service;
  std::vector<std::string> signedHeaders;
  std::string signature;
};

// After the algorithm prefix, the header is split at commas. Leading spaces are trimmed from each
// part, and each part is split at its first '='. A part with no '=' fails the whole parse. Unknown
// keys are ignored, and a repeated key keeps its last value.
std::optional<Authorization> parseAuthorization(std::string_view h) {
  constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256 ";
  if (!h.starts_with(kAlgorithm)) return std::nullopt;
  h.remove_prefix(kAlgorithm.size());
  Authorization a;
  std::string credential, signedHeaders;
  while (!h.empty()) {
    auto comma = h.find(',');
    std::string_view part = h.substr(0, comma);
    // When no comma is left, h becomes empty, so this part is the last one.
    h = comma == std::string_view::npos ? std::string_view{} : h.substr(comma + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
    if (key == "Credential") credential = value;
    else if (key == "SignedHeaders") signedHeaders = value;
    else if (key == "Signature") a.signature = value;
  }
  // AKID/day/region/service/aws4_request
  std::vector<std::string> scope;
  // Splits the credential at '/', keeping empty segments.
  // "AKID/20150830/us-east-1/iam/aws4_request" gives five parts. An empty credential gives one
  // empty part, which fails the size check.
  for (size_t start = 0;;) {
    auto slash = credential.find('/', start);
    scope.push_back(credential.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (scope.size() != 5 || scope[4] != "aws4_request" || signedHeaders.empty() || a.signature.empty())
    return std::nullopt;
  a.accessKeyId = scope[0];
  a.day = scope[1];
  a.region = scope[2];
  a.service = scope[3];
  // Keeps the header names in the order sent. "host;x-amz-date" becomes {"host", "x-amz-date"}.
  // That order counts in the comparison with the re-signed list.
  for (size_t start = 0;;) {
    auto semi = signedHeaders.find(';', start);
    a.signedHeaders.push_back(signedHeaders.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return a;
}

// The message returned with SignatureDoesNotMatch when the recomputed signature or signed-header
// list differs.
constexpr std::string_view kMismatch =
    "The request signature we calculated does not match the signature you provided. Check your AWS Secret Access "
    "Key and signing method. Consult the service documentation for details.";

// Selects the error body shape and status rules that awsError applies.
enum class Protocol { Query, Json, S3 };

// An AWS error in the form each protocol uses.
HttpOut awsError(Protocol p, std::string_view code, std::string_view message, const std::string& jsonType) {
  // Codes a JSON protocol reports under other names.
  static const std::map<std::string, std::pair<std::string, int>> jsonNames = {
      {"SignatureDoesNotMatch", {"InvalidSignatureException", 400}},
      {"InvalidClientTokenId", {"UnrecognizedClientException", 400}},
      {"MissingAuthenticationToken", {"MissingAuthenticationTokenException", 400}},
      {"RequestExpired", {"InvalidSignatureException", 400}},
  };
  // In the JSON protocol a code may be renamed through jsonNames. The body is
  // {"__type":...,"message":...} with jsonType, which is 1.0 for DynamoDB and 1.1 for ECS. Each
  // branch here yields status 400.
  if (p == Protocol::Json) {
    std::string type(code);
    int status = 400;
    if (auto it = jsonNames.find(type); it != jsonNames.end()) std::tie(type, status) = it->second;
    if (type == "ResourceNotFoundException" || type == "ClusterNotFoundException" ||
        type == "InvalidParameterException" || type == "ValidationException")
      status = 400;
    std::string body = "{\"__type\":" + wire::quote(type) + ",\"message\":" + wire::quote(message) + "}";
    return HttpOut{status, jsonType, body};
  }
  // S3 renames two codes to their S3 names and answers 404 for NoSuchKey or NoSuchBucket, 403
  // otherwise. The body is an XML Error document with a fixed RequestId.
  if (p == Protocol::S3) {
    static const std::map<std::string, std::string> s3Names = {{"InvalidClientTokenId", "InvalidAccessKeyId"},
                                                               {"MissingAuthenticationToken", "AccessDenied"}};
    std::string c(code);
    if (auto it = s3Names.find(c); it != s3Names.end()) c = it->second;
    int status = c == "NoSuchKey" || c == "NoSuchBucket" ? 404 : 403;
    return HttpOut{status, "application/xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + xmlEscape(c) + "</Code><Message>" +
                       xmlEscape(message) + "</Message><RequestId>sandbox</RequestId></Error>"};
  }
  // The STS query form answers 400 only for InvalidAction and 403 for every other code, inside an
  // ErrorResponse in the STS namespace.
  return HttpOut{code == "InvalidAction" ? 400 : 403, "text/xml",
                 "<ErrorResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><Error><Type>Sender</Type><Code>" +
                     xmlEscape(code) + "</Code><Message>" + xmlEscape(message) +
                     "</Message></Error><RequestId>sandbox</RequestId></ErrorResponse>"};
}

// %XX escapes of a path segment back to bytes.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it, and i + 2 < s.size() keeps both inside
    // the string. "a%2Fb" becomes "a/b", while "%zz" or a trailing "%4" is copied as it is. '+' is
    // not changed.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Returns the raw value of the first pair whose key is exactly name, or empty when there is none.
// "Action=GetCallerIdentity&Version=2011-06-15" gives "GetCallerIdentity" for "Action". The value
// is not percent-decoded.
std::string formValue(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    if (pair.starts_with(std::string(name) + "=")) return std::string(pair.substr(name.size() + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

// Scans the headers linearly and returns the value of the first name that matches
// case-insensitively.
std::string HttpIn::header(std::string_view name) const {
  for (const auto& h : headers)
    if (lower(h.name) == lower(name)) return h.value;
  return {};
}

// The checks run in a fixed order, and the first failure decides the error: missing header,
// unparsable header, wrong key id, bad date, skew over 15 minutes in either direction, wrong
// scope, and finally the recomputed signature.
std::string checkSignature(const HttpIn& req, const AwsIdentity& id, const std::string& service,
                           std::chrono::system_clock::time_point now, const std::string& region) {
  const std::string& scope = region.empty() ? id.region : region;
  const std::string header = req.header("Authorization");
  if (header.empty()) return "MissingAuthenticationToken:Request is missing Authentication Token";
  auto auth = parseAuthorization(header);
  if (!auth) return "IncompleteSignature:Authorization header requires Credential, SignedHeaders and Signature";
  if (auth->accessKeyId != id.accessKeyId)
    return "InvalidClientTokenId:The security token included in the request is invalid.";
  auto when = parseAmzDate(req.header("X-Amz-Date"));
  if (!when) return "IncompleteSignature:X-Amz-Date is missing or malformed";
  if (std::chrono::abs(now - *when) > std::chrono::minutes(15))
    return "RequestExpired:Signature expired: the request time is more than 15 minutes from the server time";
  // The credential's day must equal the first eight characters (YYYYMMDD) of X-Amz-Date.
  if (auth->service != service || auth->region != scope || auth->day != aws::amzDate(*when).substr(0, 8))
    return fmt::format("SignatureDoesNotMatch:Credential should be scoped to {}/{}, not {}/{}", scope, service,
                       auth->region, auth->service);

  // Sign the request again from what arrived, with the sandbox's secret:
  // the same headers, path, query and payload hash.
  const std::set<std::string> added = {"x-amz-date", "x-amz-security-token", "x-amz-content-sha256"};
  // Rebuilds a signable request from exactly what arrived, with the path and query split at the
  // first '?'.
  aws::SignableRequest again;
  again.method = req.method;
  auto q = req.target.find('?');
  again.path = req.target.substr(0, q);
  again.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  again.body = req.body;
  const std::set<std::string> signedNames(auth->signedHeaders.begin(), auth->signedHeaders.end());
  // Only headers the client listed as signed are passed back. The three in added are dropped here,
  // and whether they are signed is set instead through creds and ctx.options below.
  for (const auto& h : req.headers)
    if (signedNames.contains(lower(h.name)) && !added.contains(lower(h.name))) again.headers.push_back(h);
  aws::Credentials creds{id.accessKeyId, id.secretAccessKey, req.header("X-Amz-Security-Token"), std::nullopt};
  aws::SigningContext ctx{scope, service, *when, {}};
  // For S3 the path is signed as sent, with no normalization and no second escaping. Every other
  // service gets both.
  const bool s3 = service == "s3";
  ctx.options.normalizePath = !s3;
  ctx.options.escapePath = !s3;
  ctx.options.contentSha256Header = signedNames.contains("x-amz-content-sha256");
  ctx.options.signSessionToken = signedNames.contains("x-amz-security-token");
  // A non-empty X-Amz-Content-Sha256 is taken as the payload hash.
  if (std::string hash = req.header("X-Amz-Content-Sha256"); !hash.empty()) ctx.options.payloadHash = hash;
  aws::Signature expected = aws::sign(again, creds, ctx);
  // Takes everything after "SignedHeaders=" (14 characters) in the recomputed header, for example
  // "host;x-amz-date, Signature=...". The client's list followed by a comma must be a prefix of
  // it, so the two lists must match exactly, in order.
  const std::string wantHeaders = expected.authorization.substr(expected.authorization.find("SignedHeaders=") + 14);
  std::string gotHeaders;
  for (const auto& n : auth->signedHeaders) gotHeaders += (gotHeaders.empty() ? "" : ";") + n;
  if (expected.signature != auth->signature || !wantHeaders.starts_with(gotHeaders + ","))
    return "SignatureDoesNotMatch:" + std::string(kMismatch);
  // An empty string means the signature is accepted.
  return {};
}

HttpOut handleAws(World& world, const HttpIn& req) {
  const std::string target = req.header("X-Amz-Target");
  Protocol protocol = Protocol::S3;
  std::string service = "s3", jsonType = "application/x-amz-json-1.1";
  // Routes on the X-Amz-Target prefix. A request that matches nothing here, and is not a
  // form-encoded POST, is treated as S3.
  if (target.starts_with("AmazonEC2ContainerServiceV20141113.")) {
    protocol = Protocol::Json;
    service = "ecs";
  } else if (target.starts_with("DynamoDB_20120810.")) {
    protocol = Protocol::Json;
    service = "dynamodb";
    jsonType = "application/x-amz-json-1.0";
  } else if (req.method == "POST" && req.header("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    protocol = Protocol::Query;
    service = "sts";
  }
  // Splits at the first colon, so the message itself may contain colons.
  auto error = [&](std::string_view codeAndMessage) {
    auto colon = codeAndMessage.find(':');
    return awsError(protocol, codeAndMessage.substr(0, colon), codeAndMessage.substr(colon + 1), jsonType);
  };
  // S3, path style (/bucket/key) or virtual-hosted (bucket.host/key).
  std::string path = req.target.substr(0, req.target.find('?'));
  std::string bucket, key;
  const std::string host = req.header("Host");
  const auto dot = host.find('.');
  if (dot != std::string::npos && !std::isdigit(static_cast<unsigned char>(host[0])) &&
      !host.starts_with("localhost")) {
    bucket = host.substr(0, dot);
    key = path.size() > 1 ? path.substr(1) : "";
  } else {
    // In path style, "/b/k/x" gives bucket "b" and key "k/x", and "/b" gives bucket "b" with an
    // empty key.
    auto slash = path.find('/', 1);
    bucket = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    key = slash == std::string::npos ? "" : path.substr(slash + 1);
  }
  // An S3 bucket answers only requests scoped to the region it lives in.
  const std::string region = protocol == Protocol::S3 ? world.s3Region(percentDecode(bucket)) : std::string();
  // The signature is checked before any action is served, and a refusal comes back in the
  // protocol's own error shape.
  if (std::string bad = checkSignature(req, world.identity(), service, std::chrono::system_clock::now(), region);
      !bad.empty())
    return error(bad);

  const AwsIdentity& id = world.identity();
  if (protocol == Protocol::Query) {
    // STS serves only GetCallerIdentity and answers with the identity's account.
    std::string action = formValue(req.body, "Action");
    if (action != "GetCallerIdentity") return error("InvalidAction:Could not find operation " + action);
    return HttpOut{200, "text/xml",
                   "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
                   "<GetCallerIdentityResult><Arn>arn:aws:iam::" + xmlEscape(id.account) +
                       ":user/sandbox-operator</Arn><UserId>AIDASANDBOXOPERATOR</UserId><Account>" +
                       xmlEscape(id.account) +
                       "</Account></GetCallerIdentityResult><ResponseMetadata><RequestId>sandbox</RequestId>"
                       "</ResponseMetadata></GetCallerIdentityResponse>"};
  }
  if (protocol == Protocol::Json) {
    // An empty body is read as {}. Anything that is not a JSON object is refused.
    auto body = wire::parse(req.body.empty() ? "{}" : req.body);
    if (!body || !body->is_object()) return error("SerializationException:the request body is not a JSON object");
    // The operation is the text after the first dot of the target.
    const std::string op = target.substr(target.find('.') + 1);
    // Stays UnknownOperationException unless one of the served operations replaces it. World's
    // failures are expected to carry "Code:message", which error splits.
    Result<OJson> answer = fail("UnknownOperationException:" + op + " is not served by the sandbox");
    if (service == "ecs" && op == "RunTask") answer = world.ecsRunTask(*body);
    else if (service == "ecs" && op == "StopTask") answer = world.ecsStopTask(*body);
    else if (service == "dynamodb" && op == "GetItem") answer = world.dynamoGetItem(*body);
    if (!answer) return error(answer.error().message);
    return HttpOut{200, jsonType, wire::dump(*answer)};
  }
  // Only GET and HEAD reach the object store.
  if (req.method != "GET" && req.method != "HEAD")
    return error("MethodNotAllowed:The sandbox's object store is read-only");
  auto object = world.s3Object(percentDecode(bucket), percentDecode(key));
  if (!object) return error("NoSuchKey:The specified key does not exist.");
  // HEAD gets the same status and content type as GET, but an empty body.
  return HttpOut{200, "application/octet-stream", req.method == "HEAD" ? "" : *object};
}

}  // namespace qx::sandbox
