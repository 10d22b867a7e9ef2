// AWS Signature Version 4 for requests signed in the Authorization header.
//
// sign() adds X-Amz-Date, X-Amz-Security-Token (when the credentials carry a
// session token), X-Amz-Content-Sha256 (when asked) and Authorization to the
// request's headers, and returns each intermediate text so that it can be
// checked step by step.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/credentials.h"
#include "http/http.h"

namespace qx::aws {

struct SigningOptions {
  // Remove "." and ".." segments and repeated slashes from the path before
  // signing. Every service but S3 does; S3 keys may hold such segments.
  bool normalizePath = true;
  // Percent-encode the path once more for signing (so "%20" on the wire is
  // signed as "%2520"). Every service but S3 does; S3 signs the path as sent.
  bool escapePath = true;
  // Add X-Amz-Content-Sha256 with the payload hash, as S3 requires.
  bool contentSha256Header = false;
  // Sign X-Amz-Security-Token; when false it is added after signing.
  bool signSessionToken = true;
  // A precomputed payload hash (such as "UNSIGNED-PAYLOAD"); by default the
  // SHA-256 of the body.
  std::optional<std::string> payloadHash;
};

struct SignableRequest {
  std::string method;
  std::string path;   // as sent on the wire, before "?"
  std::string query;  // as sent on the wire, after "?"; may be empty
  std::vector<http::Header> headers;  // must include Host
  std::string_view body;
};

struct SigningContext {
  std::string region;
  std::string service;  // signing name: "sts", "ecs", "dynamodb", "s3"
  std::chrono::system_clock::time_point time;
  SigningOptions options;
};

struct Signature {
  std::string canonicalRequest;
  std::string stringToSign;
  std::string signature;      // lower-case hex
  std::string authorization;  // the Authorization header value
};

Signature sign(SignableRequest& request, const Credentials& credentials, const SigningContext& context);

// Percent-encodes every byte except A-Z a-z 0-9 - _ . ~ (and "/" when
// keepSlash), with upper-case hex digits, as SigV4 requires.
std::string uriEncode(std::string_view text, bool keepSlash);

// 20150830T123600Z
std::string amzDate(std::chrono::system_clock::time_point time);

}  // namespace qx::aws
