// Credentials from the container credentials endpoint and from the EC2
// instance metadata service. Both answer with the same JSON document:
// AccessKeyId, SecretAccessKey, Token, Expiration.
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "aws/credential_sources.h"
#include "aws/url.h"
#include "core/strings.h"
#include "core/time.h"
#include "http/trace.h"
#include "wire/json.h"

namespace qx::aws {
namespace {

std::optional<http::Response> get(const http::Client& http, http::Request req, std::chrono::milliseconds timeout) {
  req.timeout = timeout;
  auto resp = http.send(req);
  if (!resp || resp->status != 200) return std::nullopt;
  return std::move(*resp);
}

// The clock counts nanoseconds in 64 bits, so it ends in 2262: a later expiry
// (services send 2999 or 9999 for keys that do not expire) is the end of the
// clock rather than an overflow that wraps into the past.
std::chrono::system_clock::time_point clockTime(int64_t unixSeconds) {
  using Clock = std::chrono::system_clock;
  constexpr auto kMax = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  constexpr auto kMin = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::min()).count();
  if (unixSeconds >= kMax) return Clock::time_point::max();
  if (unixSeconds <= kMin) return Clock::time_point::min();
  return Clock::time_point(std::chrono::seconds(unixSeconds));
}

// The authorization token of a full URI may only travel over TLS or to an
// address that cannot leave the machine or the task: loopback and the ECS
// and EKS agent addresses.
bool allowedFullUri(std::string_view uri) {
  auto u = parseUrl(uri);
  if (!u) return false;
  if (u->scheme == "https") return true;
  std::string_view host = u->host;
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "169.254.170.2" ||
         host == "169.254.170.23" || equalFold(host, "fd00:ec2::23");
}

}  // namespace

std::optional<Credentials> parseCredentialDocument(std::string_view body) {
  auto parsed = wire::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  auto text = [&](const char* key) -> std::string {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // The metadata service marks a usable answer with Code "Success".
  if (doc.contains("Code") && text("Code") != "Success") return std::nullopt;
  Credentials c{text("AccessKeyId"), text("SecretAccessKey"), text("Token"), std::nullopt};
  if (c.accessKeyId.empty() || c.secretAccessKey.empty()) return std::nullopt;
  if (auto exp = text("Expiration"); !exp.empty()) {
    auto t = parseRFC3339(exp);
    if (!t) return std::nullopt;
    c.expires = clockTime(t->unix);
  }
  return c;
}

bool containerCredentialsConfigured(const Env& env) {
  return lookupNonEmpty(env, "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI") ||
         lookupNonEmpty(env, "AWS_CONTAINER_CREDENTIALS_FULL_URI");
}

std::optional<Credentials> containerCredentials(const Env& env, const http::Client& http, std::string_view containerHost,
                                                std::chrono::milliseconds timeout) {
  http::Request req;
  req.method = "GET";
  req.headers.push_back({"Accept", "application/json"});
  if (auto rel = lookupNonEmpty(env, "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI")) {
    req.url = std::string(containerHost) + (rel->starts_with('/') ? "" : "/") + *rel;
  } else if (auto full = lookupNonEmpty(env, "AWS_CONTAINER_CREDENTIALS_FULL_URI")) {
    if (!allowedFullUri(*full)) return std::nullopt;
    req.url = *full;
    if (auto token = lookupNonEmpty(env, "AWS_CONTAINER_AUTHORIZATION_TOKEN")) {
      if (http::traceEnabled()) http::traceSecret(*token);
      req.headers.push_back({"Authorization", *token});
    }
  } else {
    return std::nullopt;
  }
  auto resp = get(http, std::move(req), timeout);
  if (!resp) return std::nullopt;
  return parseCredentialDocument(resp->body);
}

bool instanceMetadataDisabled(const Env& env) {
  auto v = lookupNonEmpty(env, "AWS_EC2_METADATA_DISABLED");
  return v && equalFold(*v, "true");
}

std::optional<Credentials> instanceMetadataCredentials(const Env& env, const http::Client& http,
                                                       std::chrono::milliseconds timeout) {
  std::string base = lookupNonEmpty(env, "AWS_EC2_METADATA_SERVICE_ENDPOINT").value_or("http://169.254.169.254");
  while (base.ends_with('/')) base.pop_back();

  http::Request tokenReq;
  tokenReq.method = "PUT";
  tokenReq.url = base + "/latest/api/token";
  tokenReq.headers.push_back({"X-aws-ec2-metadata-token-ttl-seconds", "21600"});
  tokenReq.trace.answerNote = "instance metadata token";
  tokenReq.trace.answerSecret = true;
  auto token = get(http, std::move(tokenReq), timeout);
  if (!token || token->body.empty()) return std::nullopt;

  const std::string rolesUrl = base + "/latest/meta-data/iam/security-credentials/";
  http::Request roleReq;
  roleReq.method = "GET";
  roleReq.url = rolesUrl;
  roleReq.headers.push_back({"X-aws-ec2-metadata-token", token->body});
  auto roles = get(http, roleReq, timeout);
  if (!roles) return std::nullopt;
  // One role per line; an instance profile has exactly one.
  std::string_view role = roles->body;
  role = role.substr(0, role.find('\n'));
  while (!role.empty() && std::isspace(static_cast<unsigned char>(role.back()))) role.remove_suffix(1);
  if (role.empty()) return std::nullopt;

  roleReq.url = rolesUrl + std::string(role);
  auto creds = get(http, std::move(roleReq), timeout);
  if (!creds) return std::nullopt;
  return parseCredentialDocument(creds->body);
}

}  // namespace qx::aws
