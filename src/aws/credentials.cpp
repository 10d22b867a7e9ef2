#include "aws/credentials.h"

#include <mutex>

#include "aws/credential_sources.h"

namespace qx::aws {
namespace {

// Temporary credentials are replaced this long before they expire, so that a
// request signed with them does not arrive after they stopped working.
constexpr auto kExpiryWindow = std::chrono::minutes(1);

}  // namespace

struct CredentialChain::Impl {
  CredentialChainOptions options;
  std::mutex mu;
  std::optional<Credentials> cached;

  std::chrono::system_clock::time_point now() const {
    return options.clock ? options.clock() : std::chrono::system_clock::now();
  }

  bool fresh(const Credentials& c) const { return !c.expires || now() + kExpiryWindow < *c.expires; }

  std::optional<Credentials> resolve() const {
    const Env& env = options.env;
    if (auto c = environmentCredentials(env)) return c;
    if (auto c = sharedFileCredentials(env)) return c;
    if (auto c = configFileCredentials(env)) return c;
    if (!options.http) return std::nullopt;
    // As in the SDKs, a configured container endpoint replaces the instance
    // metadata service rather than coming before it.
    if (containerCredentialsConfigured(env))
      return containerCredentials(env, *options.http, options.containerHost, options.remoteTimeout);
    if (instanceMetadataDisabled(env)) return std::nullopt;
    return instanceMetadataCredentials(env, *options.http, options.remoteTimeout);
  }
};

bool noCredentialSource(const Env& env) {
  return !environmentCredentials(env) && !sharedFileCredentials(env) && !configFileCredentials(env) &&
         !containerCredentialsConfigured(env) && instanceMetadataDisabled(env);
}

CredentialChain::CredentialChain(CredentialChainOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

CredentialChain::~CredentialChain() = default;

Result<Credentials> CredentialChain::get() {
  // One lookup at a time: concurrent callers wait for it and share its result.
  std::lock_guard lock(impl_->mu);
  if (impl_->cached && impl_->fresh(*impl_->cached)) return *impl_->cached;
  impl_->cached = impl_->resolve();
  if (!impl_->cached) return fail(std::string(kNoCredentialProviders));
  return *impl_->cached;
}

void CredentialChain::invalidate() {
  std::lock_guard lock(impl_->mu);
  impl_->cached.reset();
}

}  // namespace qx::aws
