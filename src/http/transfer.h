// Inside the HTTP client: the libcurl entry points, the client's shared
// state, and the two halves of one exchange on a libcurl easy handle (setting
// it up, and turning its end into a response or a transport error). Both
// ways of sending use them: Client::send (one exchange, blocking) and
// Client::sendEach (many exchanges on a few event threads), so the
// transport's rules live once.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "http/http.h"

namespace qx::http::detail {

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
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_socket_action)(CURLM*, curl_socket_t, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  bool loaded = false;
};

const CurlApi& curl();

// Where the body goes: into the response, up to the client's limit.
struct BodySink {
  std::string* body;
  size_t limit;
  // The answer's headers, read before the first piece of body arrives.
  std::vector<Header>* headers;
  bool exceeded = false;
  // The request's onBody, or null; the status of the answer, from its status line.
  const std::function<void(std::string_view)>* onBody = nullptr;
  long status = 0;
  size_t received = 0;
};

// What libcurl writes into while one exchange runs on a handle.
struct Exchange {
  Response response;
  BodySink sink{&response.body, 0, &response.headers};
  char errbuf[CURL_ERROR_SIZE] = {0};
  // When the exchange was started; set only while the wire trace is on.
  std::chrono::steady_clock::time_point started{};
  // Times libcurl was about to send the request, and whether a second time
  // was refused (see setUp).
  int sendings = 0;
  bool resendRefused = false;

  // Ready for the next exchange on the same handle.
  void clear() {
    response.status = 0;
    response.headers.clear();
    response.body.clear();
    sink.exceeded = false;
    sink.status = 0;
    sink.received = 0;
    errbuf[0] = 0;
    sendings = 0;
    resendRefused = false;
  }
};

// The request's header lines as libcurl takes them; the caller frees the list.
curl_slist* headerList(const Request& request);

// Sets every option of an exchange of request on h: the client's connection
// rules, the request's target, headers (the list from headerList), method,
// body and authentication, and x as where the answer goes.
void setUp(CURL* h, CURLSH* share, const ClientOptions& o, const Request& request, curl_slist* headers,
           Exchange& x);

// Every exchange ends here, however it was driven: libcurl's outcome rc on h
// becomes the response (any HTTP status) or the transport error, worded the
// same for every way of sending. With the wire trace on, the finished
// exchange (request as sent, outcome, time since x.started) is written to it.
Result<Response> finish(CURL* h, CURLcode rc, const ClientOptions& o, const Request& request, Exchange& x);

}  // namespace qx::http::detail

namespace qx::http {

struct Client::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::mutex shareLocks[CURL_LOCK_DATA_LAST];
  std::mutex poolMu;
  std::vector<CURL*> pool;
  std::once_flag shareOnce;

  // Nothing is initialised until the first request: a run that never talks
  // to the network (help, or no credentials anywhere) pays nothing for TLS.
  explicit Impl(ClientOptions o) : options(std::move(o)) {}
  ~Impl();

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlockShare(CURL*, curl_lock_data data, void* user);
  void ensureShare();
  // A handle from the pool (reset) or a new one; null when libcurl is missing.
  CURL* acquire();
  void release(CURL* h);
};

}  // namespace qx::http
