/*
 * Builds AWS Signature Version 4 Authorization headers. sign() first strips the headers an earlier
 * signing added, then adds the date, token and optional payload-hash headers. It builds the
 * canonical request from the method, canonical path, canonical query, sorted lower-case headers
 * and payload hash, and hashes that into the string to sign. It derives the signing key by
 * chaining HMAC-SHA256 over day, region, service and "aws4_request", then appends the
 * Authorization header. Each anonymous-namespace helper produces one canonical part; uriEncode and
 * amzDate are also declared in sigv4.h.
 */
#include "aws/sigv4.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <utility>

#include "aws/crypto.h"
#include "core/strings.h"

namespace qx::aws {
namespace {

// The same name opens the string to sign and the Authorization value, and the two must agree for
// the signature to match.
constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";

// Headers that proxies and clients may change in transit are left unsigned.
bool unsignedHeader(std::string_view lowerName) {
  // The comparison is exact, so callers pass the name already lower-cased; sign() lowers it with
  // lowerAscii before asking.
  return lowerName == "authorization" || lowerName == "user-agent" || lowerName == "x-amzn-trace-id";
}

// Trims the value and folds each run of white space (including the line
// breaks of folded header lines) into one blank.
std::string canonicalValue(std::string_view v) {
  std::string out;
  // space marks a pending blank. It stays false while out is empty, so leading white space is
  // dropped, and a trailing run is never flushed: "  a \t b  " gives "a b".
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Returns -1 for any non-hex character, so uriDecode leaves a malformed escape such as "%zz" as it
// is.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string uriDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      // Two hex digits give one byte: the "%7E" in "%7Ea" becomes "~", and i skips past both
      // digits.
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Resolves "." and ".." segments and drops empty ones; keeps a trailing slash
// (also the one implied by a final "." or "..").
std::string normalizePath(std::string_view path) {
  // Splits on every slash, so the loop also visits the empty piece before a leading slash and
  // after a trailing one; i runs up to size() so the last piece is seen. For example, "/a/b/../c/"
  // keeps a and c.
  std::vector<std::string_view> segments;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = std::min(path.find('/', i), path.size());
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      // A ".." above the root is dropped instead of failing, so "/../a" normalises to "/a".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    i = j + 1;
  }
  // last is the text after the final slash, or the whole path when there is none; it decides
  // whether a trailing slash is kept.
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  std::string out = "/";
  for (size_t k = 0; k < segments.size(); ++k) {
    if (k) out += '/';
    out.append(segments[k]);
  }
  // No slash is added when every segment was removed, so "/." and "/.." give "/", while "/a/."
  // gives "/a/" and "/a/b/../c/" gives "/a/c/".
  if (!segments.empty() && (last.empty() || last == "." || last == "..")) out += '/';
  return out;
}

std::string canonicalUri(std::string_view path, const SigningOptions& o) {
  // An empty path is signed as "/".
  std::string p = path.empty() ? std::string("/") : std::string(path);
  if (o.normalizePath) p = normalizePath(p);
  // keepSlash is true here, so separators survive while other bytes are escaped: "/a b" becomes
  // "/a%20b".
  if (o.escapePath) p = uriEncode(p, true);
  return p;
}

std::string canonicalQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing "&" are skipped, and a key without "=" is signed as
    // "key=".
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string_view key = part.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
    // Decoding before re-encoding makes differently escaped forms of one parameter sign alike:
    // "a=%7e" and "a=~" both give "a=~".
    params.emplace_back(uriEncode(uriDecode(key), false), uriEncode(uriDecode(value), false));
  }
  // Pairs sort by encoded key, then by value, so repeated keys get a fixed order: "b=2&a=1&a=0"
  // gives "a=0&a=1&b=2".
  std::sort(params.begin(), params.end());
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

void removeHeader(std::vector<http::Header>& headers, std::string_view name) {
  // The match ignores case and removes every hit, so a header the caller added as "x-amz-date" is
  // replaced too.
  std::erase_if(headers, [&](const http::Header& h) { return equalFold(h.name, name); });
}

}  // namespace

std::string uriEncode(std::string_view text, bool keepSlash) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // canonicalUri passes keepSlash true and canonicalQuery passes false, so a "/" inside a query
    // value becomes "%2F".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high and low nibbles each index the upper-case digit table: a space (0x20) becomes
      // "%20".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xf]);
    }
  }
  return out;
}

std::string amzDate(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  // gmtime_r converts to UTC, matching the trailing Z of the format; the 16-character result fits
  // buf.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

Signature sign(SignableRequest& request, const Credentials& credentials, const SigningContext& context) {
  const SigningOptions& o = context.options;
  // Re-signing (a retry) replaces what an earlier signing added.
  for (std::string_view name : {"Authorization", "X-Amz-Date", "X-Amz-Security-Token", "X-Amz-Content-Sha256"})
    removeHeader(request.headers, name);

  const std::string date = amzDate(context.time);
  // The first eight characters (YYYYMMDD) are both the scope's day and the first HMAC input.
  const std::string day = date.substr(0, 8);
  const std::string payloadHash = o.payloadHash.value_or(sha256Hex(request.body));

  // These headers are added before the canonical headers are built so that they are signed; the
  // token is held back until after signing when signSessionToken is false.
  request.headers.push_back({"X-Amz-Date", date});
  bool token = !credentials.sessionToken.empty();
  if (token && o.signSessionToken) request.headers.push_back({"X-Amz-Security-Token", credentials.sessionToken});
  if (o.contentSha256Header) request.headers.push_back({"X-Amz-Content-Sha256", payloadHash});

  // Values of repeated headers are joined with commas in the order sent.
  std::map<std::string, std::string> canonical;
  for (const auto& h : request.headers) {
    std::string name = lowerAscii(h.name);
    if (unsignedHeader(name)) continue;
    // try_emplace keeps the first value, and later headers with the same name append theirs.
    auto [it, fresh] = canonical.try_emplace(name, canonicalValue(h.value));
    if (!fresh) it->second += "," + canonicalValue(h.value);
  }
  std::string headerBlock, signedHeaders;
  // std::map iterates by lower-case name, which gives the sorted order that both the header block
  // and SignedHeaders need; for example, host and x-amz-date give "host;x-amz-date".
  for (const auto& [name, value] : canonical) {
    headerBlock += name + ":" + value + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += name;
  }

  Signature s;
  // The blank line after the header block comes from the last header's "\n" followed by this
  // separator.
  s.canonicalRequest = request.method + "\n" + canonicalUri(request.path, o) + "\n" + canonicalQuery(request.query) +
                       "\n" + headerBlock + "\n" + signedHeaders + "\n" + payloadHash;

  const std::string scope = day + "/" + context.region + "/" + context.service + "/aws4_request";
  s.stringToSign = std::string(kAlgorithm) + "\n" + date + "\n" + scope + "\n" + sha256Hex(s.canonicalRequest);

  // Each HMAC is keyed by the previous result, so the final key is bound to the day, region and
  // service in the scope.
  std::string key = hmacSha256("AWS4" + credentials.secretAccessKey, day);
  key = hmacSha256(key, context.region);
  key = hmacSha256(key, context.service);
  key = hmacSha256(key, "aws4_request");
  s.signature = hex(hmacSha256(key, s.stringToSign));

  s.authorization = std::string(kAlgorithm) + " Credential=" + credentials.accessKeyId + "/" + scope +
                    ", SignedHeaders=" + signedHeaders + ", Signature=" + s.signature;
  request.headers.push_back({"Authorization", s.authorization});
  // Appended only now, the token is still sent but is absent from SignedHeaders.
  if (token && !o.signSessionToken) request.headers.push_back({"X-Amz-Security-Token", credentials.sessionToken});
  return s;
}

}  // namespace qx::aws
