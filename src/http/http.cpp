#include "http/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "core/redact.h"

namespace qx::http {
namespace {

// libcurl and the thirty-odd libraries it pulls in (TLS, Kerberos, LDAP...)
// are loaded on the first request rather than at process start: most runs of
// the program that make no request (help, a failing flag, no credentials)
// would otherwise spend most of their time in the dynamic loader.
struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  bool loaded = false;
};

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
               load(a.slist_free_all, "curl_slist_free_all");
    if (a.loaded) a.global_init(CURL_GLOBAL_DEFAULT);
    return a;
  }();
  return api;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Where the body goes: into the response, up to the client's limit.
struct BodySink {
  std::string* body;
  size_t limit;
  const std::vector<Header>* headers;
  bool exceeded = false;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (size * n > sink->limit - sink->body->size()) {
    // Returning less than was given makes libcurl end the transfer.
    sink->exceeded = true;
    return 0;
  }
  if (sink->body->empty()) {
    // A large body is received into one buffer of its declared length, not
    // grown (and copied) step by step.
    for (const auto& h : *sink->headers) {
      if (h.name.size() != 14 || !iequals(h.name, "Content-Length")) continue;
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
  auto* headers = static_cast<std::vector<Header>*>(user);
  std::string_view line(data, size * n);
  // A new status line (after a redirect or 100-continue) starts a new header block.
  if (line.starts_with("HTTP/")) {
    headers->clear();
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

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

struct Client::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::mutex shareLocks[CURL_LOCK_DATA_LAST];
  std::mutex poolMu;
  std::vector<CURL*> pool;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks[data].unlock();
  }

  std::once_flag shareOnce;

  // Nothing is initialised until the first request: a run that never talks
  // to the network (help, or no credentials anywhere) pays nothing for TLS.
  explicit Impl(ClientOptions o) : options(std::move(o)) {}

  ~Impl() {
    for (CURL* h : pool) curl().easy_cleanup(h);
    if (share) curl().share_cleanup(share);
  }

  void ensureShare() {
    std::call_once(shareOnce, [this] {
      if (!curl().loaded) return;
      share = curl().share_init();
      curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
      curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
      curl().share_setopt(share, CURLSHOPT_USERDATA, this);
      // Only name lookups are shared. libcurl does not support a shared
      // connection cache between threads that perform at the same time;
      // instead each pooled handle keeps its own kept-alive connection, so
      // calls reuse connections and concurrent calls never use more
      // connections than there are calls in flight.
      curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    });
  }

  CURL* acquire() {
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

  void release(CURL* h) {
    std::lock_guard lock(poolMu);
    if (static_cast<long>(pool.size()) < options.maxIdleConnections) {
      pool.push_back(h);
    } else {
      curl().easy_cleanup(h);
    }
  }
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Client::~Client() = default;

Result<Response> Client::send(const Request& request) const {
  CURL* h = impl_->acquire();
  if (!h) return fail(curl().loaded ? "unable to create HTTP handle" : "unable to load libcurl");
  const auto& o = impl_->options;

  Response response;
  curl_slist* headers = nullptr;
  for (const auto& hd : request.headers)
    headers = curl().slist_append(headers, (hd.name + ": " + hd.value).c_str());
  // libcurl adds "Expect: 100-continue" to large bodies; the services do not need it.
  headers = curl().slist_append(headers, "Expect:");

  curl().easy_setopt(h, CURLOPT_SHARE, impl_->share);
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
  BodySink sink{&response.body, o.maxBodyBytes, &response.headers};
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // A declared length above the limit is refused before any of it is read.
  curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBodyBytes));
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &writeHeader);
  curl().easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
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

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl().easy_perform(h);
  curl().slist_free_all(headers);
  if (rc != CURLE_OK) {
    std::string msg = errbuf[0] ? errbuf : curl().easy_strerror(rc);
    if (sink.exceeded || rc == CURLE_FILESIZE_EXCEEDED) msg = "answer body larger than " + sizeText(o.maxBodyBytes);
    impl_->release(h);
    std::string verb = request.method;
    for (size_t i = 1; i < verb.size(); ++i) verb[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(verb[i])));
    // A password in the address (http://user:pw@host/rpc) is not repeated.
    return fail(verb + " \"" + RedactURL(request.url) + "\": " + msg);
  }
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  impl_->release(h);
  return response;
}

}  // namespace qx::http
