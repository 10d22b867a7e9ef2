// The sources of the default credential chain, one function each. A source
// yields credentials or nothing; why it yielded nothing is not reported, so
// that no partial secret can travel in an error.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "aws/credentials.h"
#include "aws/env.h"
#include "http/http.h"

namespace qx::aws {

// AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (both needed), AWS_SESSION_TOKEN.
std::optional<Credentials> environmentCredentials(const Env& env);
// aws_access_key_id, aws_secret_access_key, aws_session_token of the profile.
std::optional<Credentials> sharedFileCredentials(const Env& env);
std::optional<Credentials> configFileCredentials(const Env& env);

// AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or _FULL_URI is set.
bool containerCredentialsConfigured(const Env& env);
std::optional<Credentials> containerCredentials(const Env& env, const http::Client& http, std::string_view containerHost,
                                                std::chrono::milliseconds timeout);

// The JSON document both remote sources answer with: AccessKeyId,
// SecretAccessKey, Token, Expiration, and Code "Success" when present.
std::optional<Credentials> parseCredentialDocument(std::string_view body);

// AWS_EC2_METADATA_DISABLED is "true".
bool instanceMetadataDisabled(const Env& env);
// IMDSv2: a session token by PUT, then the role name, then its credentials.
// The endpoint is AWS_EC2_METADATA_SERVICE_ENDPOINT or http://169.254.169.254.
std::optional<Credentials> instanceMetadataCredentials(const Env& env, const http::Client& http,
                                                       std::chrono::milliseconds timeout);

}  // namespace qx::aws
