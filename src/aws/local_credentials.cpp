// Credentials from the environment and the shared configuration files.
#include "aws/credential_sources.h"
#include "aws/profile_file.h"
#include "http/trace.h"

namespace qx::aws {
namespace {

std::optional<Credentials> fromProfile(const Profile* profile) {
  if (!profile) return std::nullopt;
  auto value = [&](const char* key) -> std::string {
    auto it = profile->find(key);
    return it == profile->end() ? std::string() : it->second;
  };
  Credentials c{value("aws_access_key_id"), value("aws_secret_access_key"), value("aws_session_token"), std::nullopt};
  if (c.accessKeyId.empty() || c.secretAccessKey.empty()) return std::nullopt;
  return c;
}

}  // namespace

std::optional<Credentials> environmentCredentials(const Env& env) {
  auto id = lookupNonEmpty(env, "AWS_ACCESS_KEY_ID");
  auto secret = lookupNonEmpty(env, "AWS_SECRET_ACCESS_KEY");
  if (!id || !secret) return std::nullopt;
  Credentials c{*id, *secret, lookupNonEmpty(env, "AWS_SESSION_TOKEN").value_or(""), std::nullopt};
  // They travel inside request bodies (the secrets service's calls) and may
  // come back in a service's echo of them: the wire trace hides every copy.
  if (http::traceEnabled()) {
    http::traceSecret(c.secretAccessKey);
    if (!c.sessionToken.empty()) http::traceSecret(c.sessionToken);
  }
  return c;
}

std::optional<Credentials> sharedFileCredentials(const Env& env) {
  auto path = credentialsFilePath(env);
  if (!path) return std::nullopt;
  auto file = loadProfileFile(*path);
  if (!file) return std::nullopt;
  return fromProfile(file->credentialsProfile(profileName(env)));
}

std::optional<Credentials> configFileCredentials(const Env& env) {
  auto path = configFilePath(env);
  if (!path) return std::nullopt;
  auto file = loadProfileFile(*path);
  if (!file) return std::nullopt;
  return fromProfile(file->configProfile(profileName(env)));
}

}  // namespace qx::aws
