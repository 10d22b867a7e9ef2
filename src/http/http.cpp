#include "http/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "core/redact.h"
#include "core/strings.h"
#include "http/trace.h"
#include "http/transfer.h"
#include "http/wait.h"

namespace qx::http {
namespace detail {

const CurlApi& curl() {
  static const CurlApi api = [] {
    CurlApi a{};
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    auto load = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    a.loaded = load(a.global_init, "curl_global_init") && load(a.easy_init, "curl_easy_init") &&
               load(a.easy_cleanup, "curl_easy_cleanup") && load(a.easy_reset, "curl_easy_reset") &&
               load(a.easy_setopt, "curl_easy_setopt") && load(a.easy_perform, "curl_easy_perform") &&
               load(a.easy_getinfo, "curl_easy_getinfo") && load(a.easy_strerror, "curl_easy_strerror") &&
               load(a.share_init, "curl_share_init") && load(a.share_setopt, "curl_share_setopt") &&
               load(a.share_cleanup, "curl_share_cleanup") && load(a.slist_append, "curl_slist_append") &&
               load(a.slist_free_all, "curl_slist_free_all") && load(a.multi_init, "curl_multi_init") &&
               load(a.multi_cleanup, "curl_multi_cleanup") && load(a.multi_setopt, "curl_multi_setopt") &&
               load(a.multi_add_handle, "curl_multi_add_handle") &&
               load(a.multi_remove_handle, "curl_multi_remove_handle") &&
               load(a.multi_socket_action, "curl_multi_socket_action") &&
               load(a.multi_info_read, "curl_multi_info_read");
    if (a.loaded) a.global_init(CURL_GLOBAL_DEFAULT);
    return a;
  }();
  return api;
}

}  // namespace detail

namespace {

using detail::curl;

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<detail::BodySink*>(user);
  if (size * n > sink->limit - sink->received) {
    // Returning less than was given makes libcurl end the transfer.
    sink->exceeded = true;
    return 0;
  }
  sink->received += size * n;
  if (sink->onBody && sink->status < 400) {
    (*sink->onBody)(std::string_view(data, size * n));
    return size * n;
  }
  if (sink->body->empty()) {
    // A large body is received into one buffer of its declared length, not
    // grown (and copied) step by step.
    for (const auto& h : *sink->headers) {
      if (h.name.size() != 14 || !equalFold(h.name, "Content-Length")) continue;
      size_t declared = 0;
      auto [end, ec] = std::from_chars(h.value.data(), h.value.data() + h.value.size(), declared);
      if (ec == std::errc{} && end == h.value.data() + h.value.size() && declared <= sink->limit)
        sink->body->reserve(declared);
      break;
    }
  }
  sink->body->append(data, size * n);
  return size * n;
}

std::string sizeText(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

size_t writeHeader(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<detail::BodySink*>(user);
  auto* headers = sink->headers;
  std::string_view line(data, size * n);
  // A new status line (after a redirect or 100-continue) starts a new header block.
  if (line.starts_with("HTTP/")) {
    headers->clear();
    // "HTTP/1.1 200 OK": the status decides where the body goes.
    sink->status = 0;
    if (auto sp = line.find(' '); sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), sink->status);
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s;
  };
  headers->push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  return size * n;
}

// libcurl calls this each time it is about to send the request, on a new or
// a kept-alive connection. A second time means libcurl is sending it again
// after a connection it had reused ended with no answer (it does so on its
// own for a kept-alive connection that yields no answer byte, or that fails
// while the request is written): the first sending may have reached the
// peer, which may have acted on it, so it is refused and the exchange fails.
// A connection found closed before use, or refused, never gets this far, so
// such a request still goes out on a fresh connection as before.
int beforeSend(void* user, char*, char*, int, int) {
  auto* x = static_cast<detail::Exchange*>(user);
  if (++x->sendings == 1) return CURL_PREREQFUNC_OK;
  x->resendRefused = true;
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equalFold(h.name, name)) return h.value;
  return std::nullopt;
}

void Client::Impl::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Impl*>(user)->shareLocks[data].lock();
}
void Client::Impl::unlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<Impl*>(user)->shareLocks[data].unlock();
}

Client::Impl::~Impl() {
  for (CURL* h : pool) curl().easy_cleanup(h);
  if (share) curl().share_cleanup(share);
}

void Client::Impl::ensureShare() {
  std::call_once(shareOnce, [this] {
    if (!curl().loaded) return;
    share = curl().share_init();
    curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl().share_setopt(share, CURLSHOPT_USERDATA, this);
    // Only name lookups are shared. libcurl does not support a shared
    // connection cache between threads that perform at the same time;
    // instead each pooled handle keeps its own kept-alive connection, so
    // calls reuse connections and concurrent calls never use more
    // connections than there are calls in flight.
    curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  });
}

CURL* Client::Impl::acquire() {
  if (!curl().loaded) return nullptr;
  ensureShare();
  {
    std::lock_guard lock(poolMu);
    if (!pool.empty()) {
      CURL* h = pool.back();
      pool.pop_back();
      curl().easy_reset(h);
      return h;
    }
  }
  return curl().easy_init();
}

void Client::Impl::release(CURL* h) {
  std::lock_guard lock(poolMu);
  if (static_cast<long>(pool.size()) < options.maxIdleConnections) {
    pool.push_back(h);
  } else {
    curl().easy_cleanup(h);
  }
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Client::~Client() = default;

namespace detail {

curl_slist* headerList(const Request& request) {
  curl_slist* headers = nullptr;
  for (const auto& hd : request.headers)
    headers = curl().slist_append(headers, (hd.name + ": " + hd.value).c_str());
  // libcurl adds "Expect: 100-continue" to large bodies; the services do not need it.
  return curl().slist_append(headers, "Expect:");
}

void setUp(CURL* h, CURLSH* share, const ClientOptions& o, const Request& request, curl_slist* headers,
           Exchange& x) {
  curl().easy_setopt(h, CURLOPT_SHARE, share);
  curl().easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // The path goes out as given: signed S3 keys may hold "." or ".." segments.
  curl().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, static_cast<long>(o.dnsCache.count()));
  curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
  curl().easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(request.timeout.value_or(o.totalTimeout).count()));
  curl().easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl().easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(o.keepAlive.count()));
  curl().easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(o.keepAlive.count()));
  curl().easy_setopt(h, CURLOPT_MAXCONNECTS, o.maxIdleConnections);
  if (o.preferIPv4) {
    // Try IPv4 addresses first and fall back to IPv6 only after a long delay:
    // the first IPv4 address wins whenever the name has one.
    curl().easy_setopt(h, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 60000L);
  }
  if (!o.userAgent.empty()) curl().easy_setopt(h, CURLOPT_USERAGENT, o.userAgent.c_str());
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  x.sink.limit = o.maxBodyBytes;
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &x.sink);
  // A declared length above the limit is refused before any of it is read.
  curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBodyBytes));
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &writeHeader);
  curl().easy_setopt(h, CURLOPT_HEADERDATA, &x.sink);
  x.sink.onBody = request.onBody ? &request.onBody : nullptr;
  if (request.auth) {
    curl().easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl().easy_setopt(h, CURLOPT_USERNAME, request.auth->user.c_str());
    curl().easy_setopt(h, CURLOPT_PASSWORD, request.auth->password.c_str());
  }

  if (request.method == "GET") {
    curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf);
  curl().easy_setopt(h, CURLOPT_PREREQFUNCTION, &beforeSend);
  curl().easy_setopt(h, CURLOPT_PREREQDATA, &x);
}

namespace {

Result<Response> outcome(CURL* h, CURLcode rc, const ClientOptions& o, const Request& request, Exchange& x) {
  if (rc != CURLE_OK) {
    std::string msg = x.errbuf[0] ? x.errbuf : curl().easy_strerror(rc);
    if (x.sink.exceeded || rc == CURLE_FILESIZE_EXCEEDED) msg = "answer body larger than " + sizeText(o.maxBodyBytes);
    if (x.resendRefused)
      msg = "the connection ended with no answer after the request was sent, so it may or may not have been "
            "applied (it is not sent again)";
    std::string verb = request.method;
    for (size_t i = 1; i < verb.size(); ++i) verb[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(verb[i])));
    // A password in the address (http://user:pw@host/rpc) is not repeated.
    return fail(verb + " \"" + redactURL(request.url) + "\": " + msg);
  }
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &x.response.status);
  return std::move(x.response);
}

}  // namespace

Result<Response> finish(CURL* h, CURLcode rc, const ClientOptions& o, const Request& request, Exchange& x) {
  auto result = outcome(h, rc, o, request, x);
  if (traceEnabled()) traceExchange(request, result, std::chrono::steady_clock::now() - x.started);
  return result;
}

}  // namespace detail

Result<Response> Client::send(const Request& request) const {
  const bool trace = traceEnabled();
  const auto started = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  CURL* h = impl_->acquire();
  if (!h) {
    Result<Response> r = fail(curl().loaded ? "unable to create HTTP handle" : "unable to load libcurl");
    if (trace) traceExchange(request, r, std::chrono::steady_clock::now() - started);
    return r;
  }
  detail::Exchange x;
  x.started = started;
  curl_slist* headers = detail::headerList(request);
  detail::setUp(h, impl_->share, impl_->options, request, headers, x);
  CURLcode rc;
  {
    // Ended before the trace block is written, so a status line shown for
    // a long wait is gone first.
    WaitScope waiting(request.url);
    rc = curl().easy_perform(h);
  }
  curl().slist_free_all(headers);
  auto response = detail::finish(h, rc, impl_->options, request, x);
  impl_->release(h);
  return response;
}

}  // namespace qx::http
