/*
 * Session keeps one State behind a shared_ptr, so copies share the HTTP client, the credential
 * chain and the region resolved once at construction. send builds the URL once. Each attempt then
 * fetches credentials, signs, sends and classifies any failure, and it either returns, gives up or
 * sleeps with jittered back-off.
 */
#include "aws/session.h"

#include <random>
#include <thread>

#include "aws/region.h"
#include "aws/url.h"

namespace qx::aws {
namespace {

// Thread-local, so concurrent sends never share a generator; values lie in [0, 1) as backoffDelay
// expects.
double jitter() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

}  // namespace

struct Session::State {
  Env env;
  SessionOptions options;
  std::optional<std::string> region;
  http::Client http;
  CredentialChain chain;

  // Members start in declaration order, so options is set before region reads it, and http exists
  // before chain keeps its address; reordering the fields would break both.
  State(Env e, SessionOptions o)
      : env(std::move(e)),
        options(std::move(o)),
        region(options.region ? options.region : resolveRegion(env)),
        http(options.http),
        chain(CredentialChainOptions{env, &http, options.clock, options.containerCredentialsHost}) {}

  std::chrono::system_clock::time_point now() const {
    return options.clock ? options.clock() : std::chrono::system_clock::now();
  }

  void sleep(std::chrono::milliseconds d) const {
    if (options.sleep)
      options.sleep(d);
    else
      std::this_thread::sleep_for(d);
  }
};

Session::Session(Env env, SessionOptions options)
    : state_(std::make_shared<State>(env ? std::move(env) : processEnv(), std::move(options))) {}

Result<Credentials> Session::credentials() const { return state_->chain.get(); }

Result<std::string> Session::region() const {
  // A region that resolved to an empty string is treated as missing.
  if (!state_->region || state_->region->empty()) return fail(std::string(kMissingRegion));
  return *state_->region;
}

Result<Endpoint> Session::endpoint(std::string_view service) const {
  auto r = region();
  if (!r) return std::unexpected(r.error());
  return resolveEndpoint(state_->env, service, *r);
}

const http::Client& Session::http() const { return state_->http; }

const Env& Session::env() const { return state_->env; }

Result<http::Response> Session::send(const ServiceRequest& request) const {
  auto region = this->region();
  if (!region) return std::unexpected(region.error());
  auto endpoint = resolveEndpoint(state_->env, request.service, *region);
  auto url = parseUrl(endpoint.url + request.path + (request.query.empty() ? "" : "?" + request.query));
  if (!url) return std::unexpected(url.error());
  // The prefix goes on after parsing, so a bucket "logs" with host "s3.x" gives "logs.s3.x", and
  // that host is the one signed.
  url->host = request.hostPrefix + url->host;

  // A negative maxRetries becomes 0: a single attempt.
  const int maxRetries = std::max(0, state_->options.maxRetries);
  using steady = std::chrono::steady_clock;
  const bool bounded = request.budget.has_value();
  // The deadline is fixed once before the first attempt, so the budget covers every send and
  // sleep.
  const steady::time_point deadline = bounded ? steady::now() + *request.budget : steady::time_point{};
  auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()); };
  for (int attempt = 0;; ++attempt) {
    // Fetched on every attempt so that after invalidate() the retry uses new credentials.
    auto creds = state_->chain.get();
    if (!creds) return std::unexpected(creds.error());

    // Each attempt is signed afresh: the signature covers the time.
    SignableRequest signable{request.method, url->path, url->query, request.headers, request.body};
    signable.headers.insert(signable.headers.begin(), {"Host", url->host});
    sign(signable, *creds, SigningContext{*region, request.service, state_->now(), request.signing});

    http::Request out;
    out.method = request.method;
    out.url = url->scheme + "://" + url->host + url->path + (url->query.empty() ? "" : "?" + url->query);
    out.headers = std::move(signable.headers);
    out.body = request.body;
    out.trace = request.trace;
    if (bounded) {
      // At least 1 ms: libcurl reads 0 as no time-out at all.
      out.timeout = std::max(left(), std::chrono::milliseconds(1));
    }

    std::string failure;
    bool retryable = false;
    bool throttled = false;
    auto resp = state_->http.send(out);
    if (!resp) {
      failure = "RequestError: send request failed\ncaused by: " + resp.error().message;
      retryable = true;
    } else if (resp->status >= 200 && resp->status < 300) {
      // Any 2xx answer is returned at once.
      return std::move(*resp);
    } else {
      ServiceError e = request.errors == ErrorFormat::Json ? jsonServiceError(*resp) : xmlServiceError(*resp);
      failure = e.text();
      throttled = throttlingError(e);
      retryable = retryableError(e);
      if (expiredCredentialsError(e)) {
        state_->chain.invalidate();
        // An expired-credentials answer is retried even when its code or status alone would not
        // be.
        retryable = true;
      }
    }
    // attempt starts at 0, so maxRetries 3 allows four sends in all.
    if (!retryable || attempt >= maxRetries) return fail(std::move(failure));
    const auto delay = backoffDelay(attempt, throttled, jitter());
    // Gives up rather than sleeping past the budget: with 400 ms left, a 500 ms delay returns the
    // last failure.
    if (bounded && delay >= left()) return fail(std::move(failure));
    state_->sleep(delay);
  }
}

}  // namespace qx::aws
