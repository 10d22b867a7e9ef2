// A small HTTP/1.1 client over libcurl, shared by the JSON-RPC transport, the
// AWS layer and the usage-tracking client. Safe for concurrent use: calls take
// a handle from a pool (each handle keeps its own kept-alive connection) and
// share one DNS cache.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qx::http {

struct Header {
  std::string name;
  std::string value;
};

struct BasicAuth {
  std::string user;
  std::string password;
};

// What the wire trace (QUORVEX_DEBUG=api) must not show of an exchange
// beyond what names mark secret, marked by the layer that knows what the
// exchange carries: the trace itself knows no service.
struct TraceMarks {
  // A member of the outermost JSON object of the request body, or of the
  // answer's, shown as "<hidden>" whatever its name (its values are
  // remembered, so later copies are hidden too).
  std::string requestMember;
  std::string answerMember;
  // When set, the body of a successful answer is not shown, only named with
  // its size: "[<answerNote> not shown: N bytes]".
  std::string answerNote;
  // The body of a successful answer is itself a secret (a token): later
  // copies of it are hidden.
  bool answerSecret = false;
};

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::optional<BasicAuth> auth;
  // Overrides the client's whole-exchange time-out for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, the body of an answer with a status below 400 goes to it piece
  // by piece as it arrives instead of into the response (whose body stays
  // empty), so a large answer need not be held whole. The client's body
  // limit still applies. Bodies of error statuses are held as usual.
  std::function<void(std::string_view)> onBody;
  TraceMarks trace;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // as received, names in their sent case
  std::string body;

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct ClientOptions {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds totalTimeout{std::chrono::seconds(600)};
  std::chrono::seconds keepAlive{60};
  std::chrono::seconds dnsCache{300};
  long maxIdleConnections = 512;
  // Of the addresses a name resolves to, use IPv4 ones first.
  bool preferIPv4 = true;
  // Empty: libcurl sends no User-Agent header of its own.
  std::string userAgent;
  // Answers whose body is larger are refused (and not read further), so a
  // hostile or broken peer cannot make the program hold gigabytes.
  size_t maxBodyBytes = kDefaultMaxBodyBytes;

  static constexpr size_t kDefaultMaxBodyBytes = size_t{256} << 20;  // 256 MiB
};

// How Client::sendEach runs.
struct EachOptions {
  // The defaults below are the schema updater's knobs (dal/schemas.h), kept
  // in this one place.
  static constexpr size_t kDefaultMaxInFlight = 100;
  static constexpr std::chrono::milliseconds kDefaultDrainTimeout{std::chrono::seconds(5)};

  // Exchanges in flight at most; each has its own connection.
  size_t maxInFlight = kDefaultMaxInFlight;
  // Once this returns true, no further request is started; the exchanges in
  // flight may finish within drainTimeout, then they are abandoned. Checked
  // whenever an exchange ends and whenever stopFd becomes readable.
  std::function<bool()> stopRequested;
  // A descriptor that becomes readable when stopping is requested (-1: none),
  // so a wait for answers ends at once.
  int stopFd = -1;
  std::chrono::milliseconds drainTimeout = kDefaultDrainTimeout;
  // Event threads driving the exchanges, the calling thread among them, each
  // with its own share of the maxInFlight slots. 0: one per 16 slots, at most
  // one per core but one (that core is left to the rest of the machine, on
  // two cores one thread drives the calls faster than two) and at most
  // kMaxEachThreads.
  size_t threads = 0;

  static constexpr size_t kMaxEachThreads = 4;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request and reads the whole response. A transport failure
  // (refused, time-out, name not found) is an error, and so is a body larger
  // than maxBodyBytes ("... answer body larger than 256 MiB"); any HTTP
  // status is not.
  Result<Response> send(const Request& request) const;

  // Sends count requests that differ from common only in their body (body(i,
  // out) writes the body of request i into out), at most options.maxInFlight
  // at once, from a few event threads (options.threads; the calling thread is
  // one of them, and every one has ended when this returns). done(i, answer)
  // is told of each exchange as it ends, in the order they end, with what
  // send would have returned. Requests are started in index order; returns
  // how many were started. Exchanges abandoned after a stop are told to
  // abandoned(i) instead; their outcome is unknown. body, done and abandoned
  // (and options.stopRequested and common.onBody) are called one at a time,
  // never at once, from any of the event threads.
  size_t sendEach(const Request& common, size_t count, const std::function<void(size_t, std::string&)>& body,
                  const std::function<void(size_t, Result<Response>)>& done,
                  const std::function<void(size_t)>& abandoned, const EachOptions& options = {}) const;
  // How many event threads sendEach drives count requests from.
  static size_t eachThreads(const EachOptions& options, size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::http
