#include "fakes/jsonrpc_server.h"

#include "fakes/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "wire/json.h"

#include <gtest/gtest.h>

namespace qx::fakes {
namespace {

// Compares byte by byte after tolower; the unsigned char cast keeps bytes above 127 in tolower's
// valid range, and a length mismatch returns false before any comparison.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns the first header with a case-insensitive name match, so a duplicated header yields its
// first value.
std::optional<std::string> findHeader(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// Only the listed statuses get a phrase; any other status gets "Status", so the status line still
// has three parts.
const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Reads HTTP/1.1 requests off one connection.
class RequestReader {
 public:
  // The reader does not own the descriptor; serve closes it.
  explicit RequestReader(int fd) : fd_(fd) {}

  // False at the end of the connection or on a malformed request.
  bool next(HttpRequest& req) {
    size_t end;
    // Reads until the blank line ending the header block. A connection closed earlier, including
    // cleanly between requests, returns false. Bytes past the block stay in buf_ for the body or
    // the next pipelined request.
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    std::string_view head(buf_.data(), end);
    req = HttpRequest{};
    auto lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // Splits at the first and last space: "POST /rpc HTTP/1.1" gives method "POST" and target
    // "/rpc". A line with one space has sp1 == sp2 and is rejected.
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    // Reset on every request, so keepAlive always reflects the request just read.
    http10_ = line.substr(sp2 + 1) == "HTTP/1.0";
    // Each pass drops the previous line and its CRLF. The last line has no CRLF, so lineEnd
    // becomes npos and substr takes the rest. Lines without a colon are skipped.
    while (lineEnd != std::string_view::npos) {
      head.remove_prefix(lineEnd + 2);
      lineEnd = head.find("\r\n");
      std::string_view h = head.substr(0, lineEnd);
      auto colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      req.headers.push_back({std::string(h.substr(0, colon)), std::string(value)});
    }
    // head is a view into buf_, so the header block and its 4-byte terminator are erased only
    // after parsing is done.
    buf_.erase(0, end + 4);

    // The interim answer goes out before the body is read, because a client waiting for it would
    // otherwise stall before sending the body.
    if (auto expect = findHeader(req.headers, "Expect"); expect && iequals(*expect, "100-continue"))
      if (!sendAll(fd_, "HTTP/1.1 100 Continue\r\n\r\n")) return false;

    // A chunked body takes precedence over any Content-Length.
    if (auto te = findHeader(req.headers, "Transfer-Encoding"); te && iequals(*te, "chunked"))
      return readChunked(req.body);
    // With no Content-Length the body is empty. from_chars fails on "12abc" (trailing text) and on
    // values that overflow size_t.
    size_t length = 0;
    if (auto cl = findHeader(req.headers, "Content-Length")) {
      auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
      if (ec != std::errc{} || p != cl->data() + cl->size()) return false;
    }
    if (!take(length, req.body)) return false;
    return true;
  }

  // "close" always ends the connection. HTTP/1.0 keeps it only with an explicit "keep-alive";
  // HTTP/1.1 keeps it by default.
  bool keepAlive(const HttpRequest& req) const {
    auto conn = findHeader(req.headers, "Connection");
    if (conn && iequals(*conn, "close")) return false;
    if (http10_) return conn && iequals(*conn, "keep-alive");
    return true;
  }

 private:
  // Appends one recv's worth of data. EINTR is retried; a closed peer (0) or an error returns
  // false.
  bool fill() {
    char chunk[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  // Blocks until n bytes are buffered, then appends rather than replaces, so successive chunks
  // accumulate in the body.
  bool take(size_t n, std::string& out) {
    while (buf_.size() < n)
      if (!fill()) return false;
    out.append(buf_, 0, n);
    buf_.erase(0, n);
    return true;
  }

  bool line(std::string& out) {
    size_t end;
    while ((end = buf_.find("\r\n")) == std::string::npos)
      if (!fill()) return false;
    out = buf_.substr(0, end);
    buf_.erase(0, end + 2);
    return true;
  }

  // from_chars stops at the first non-hex character, so a chunk extension such as "1a;x" still
  // reads 26 bytes. The trailing CRLF is consumed after each chunk. A zero-size chunk ends the
  // body, and trailers are read and discarded up to the blank line.
  bool readChunked(std::string& body) {
    for (;;) {
      std::string sizeLine;
      if (!line(sizeLine)) return false;
      size_t size = 0;
      auto [p, ec] = std::from_chars(sizeLine.data(), sizeLine.data() + sizeLine.size(), size, 16);
      if (ec != std::errc{}) return false;
      (void)p;
      if (size == 0) {
        // Trailers, up to the empty line.
        std::string trailer;
        do {
          if (!line(trailer)) return false;
        } while (!trailer.empty());
        return true;
      }
      std::string crlf;
      if (!take(size, body) || !take(2, crlf)) return false;
    }
  }

  int fd_;
  std::string buf_;
  bool http10_ = false;
};

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const { return findHeader(headers, name); }
std::optional<std::string> Request::header(std::string_view name) const { return findHeader(headers, name); }

struct HttpServer::Impl {
  // Kept in a std::list because each connection thread holds a pointer to its element, and list
  // elements stay put while others are added or erased.
  struct Connection {
    int fd = -1;
    bool done = false;
    std::thread thread;
  };

  Handler handler;
  int listenFd = -1;
  // A pipe whose read end acceptLoop polls; stop writes one byte to it to end the loop.
  int wake[2] = {-1, -1};
  int port = 0;
  std::thread acceptor;
  std::mutex mu;
  bool stopping = false;
  std::list<Connection> connections;
  // Counts every connection ever accepted, not only live ones.
  size_t accepted = 0;

  // A handler exception becomes a 500 response carrying its message. reset and close both leave
  // without a response. Every response carries Content-Length. closeAfter still sends "Connection:
  // keep-alive" but ends the loop.
  void serve(Connection* c) {
    RequestReader reader(c->fd);
    HttpRequest req;
    while (reader.next(req)) {
      HttpResponse res;
      try {
        res = handler(req);
      } catch (const std::exception& e) {
        res = HttpResponse{500, "text/plain", e.what()};
      }
      if (res.reset) {
        // A zero linger makes the close below send a reset, not an orderly end.
        linger hard{1, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
      if (res.close) break;
      const bool keep = reader.keepAlive(req);
      std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
      if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
      head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
      head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      if (!sendAll(c->fd, head) || !sendAll(c->fd, res.body) || !keep || res.closeAfter) break;
    }
    // Closing and marking done under mu keeps stop from calling shutdown on a descriptor that is
    // already closed and may have been reused.
    std::lock_guard lock(mu);
    ::close(c->fd);
    c->done = true;
  }

  // Joins the threads of connections that have ended; called with mu held.
  void reap() {
    // Joins only threads that set done. Such a thread sets done while holding mu and releases it
    // on return, so joining with mu held cannot deadlock.
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->done) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A readable wake pipe ends the loop. Failed accepts are skipped. stopping is checked under mu
  // after accept, so a connection accepted during stop is closed rather than served.
  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Answers go out as soon as they are written, not after the client's
      // delayed acknowledgement of the header block.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu);
      if (stopping) {
        ::close(fd);
        return;
      }
      // Reaping before each new connection keeps the list bounded to live connections plus ones
      // that ended since the last accept.
      reap();
      ++accepted;
      auto& c = connections.emplace_back();
      c.fd = fd;
      c.thread = std::thread([this, conn = &c] { serve(conn); });
    }
  }

  // Order matters: joining the acceptor first means no connection is added after the splice.
  // Threads are joined outside mu, because serve takes mu before it ends.
  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    char b = 1;
    (void)!::write(wake[1], &b, 1);
    if (acceptor.joinable()) acceptor.join();
    std::list<Connection> all;
    {
      std::lock_guard lock(mu);
      // Ending the connections wakes threads blocked reading the next request.
      for (auto& c : connections)
        if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
      all.splice(all.end(), connections);
    }
    for (auto& c : all) c.thread.join();
    ::close(listenFd);
    ::close(wake[0]);
    ::close(wake[1]);
  }
};

// Port 0 lets the kernel choose a free port, and getsockname reads it back. A failure in bind,
// listen, getsockname or the pipe closes the socket and throws.
HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake server: socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    ::close(fd);
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  }
  impl_->listenFd = fd;
  impl_->port = ntohs(addr.sin_port);
  // The socket listens before the constructor returns, so clients may connect
  // at once; the accept thread picks their connections up.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

// Blocks until every connection thread returns, so a handler that never returns hangs the
// destructor.
HttpServer::~HttpServer() { impl_->stop(); }

int HttpServer::port() const { return impl_->port; }

size_t HttpServer::connectionCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

std::string HttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

Answer Answer::result(nlohmann::json value) {
  Answer a;
  a.resultValue = std::move(value);
  return a;
}

Answer Answer::error(nlohmann::json error) {
  Answer a;
  a.errorValue = std::move(error);
  return a;
}

// Leaves both values null: v1 sends "result":null and "error":null, and v2 sends "result":null.
Answer Answer::nullResult() { return Answer{}; }

Answer Answer::raw(int status, std::string body, std::string contentType) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

Answer Answer::hangUp(bool reset) {
  Answer a;
  a.hangup = reset ? Hangup::reset : Hangup::close;
  return a;
}

// Shared through shared_ptr with the HTTP handler lambda, so it stays alive as long as that
// handler.
struct JsonRpcServer::State {
  using Responder = std::function<Answer(const Request&)>;
  struct Scripted {
    Responder respond;
    // taken marks an answer some request has used; unusedAnswers reports checked answers whose
    // taken flag is still false.
    bool checked = true;  // false: a standing answer a test need not use
    bool taken = false;
  };
  struct Queue {
    std::deque<Scripted> answers;
  };

  explicit State(Dialect d) : dialect(d) {}

  const Dialect dialect;
  mutable std::mutex mu;
  std::map<std::string, Queue, std::less<>> queues;
  std::vector<Request> log;

  void add(const std::string& method, Responder r, bool checked = true) {
    std::lock_guard lock(mu);
    queues[method].answers.push_back(Scripted{std::move(r), checked});
  }

  // The next answer for method: queued answers in turn, the last one for good.
  std::optional<Responder> take(const std::string& method) {
    std::lock_guard lock(mu);
    auto it = queues.find(method);
    // A method never scripted gives nullopt, and handle then picks the dialect's default error.
    if (it == queues.end() || it->second.answers.empty()) return std::nullopt;
    Queue& q = it->second;
    // Pops only while more than one answer remains, so the last answer repeats. Scripting running,
    // running, done answers calls 1 to 3 in that order and every later call with done. The
    // responder is copied so it runs outside the lock.
    q.answers.front().taken = true;
    Responder r = q.answers.front().respond;
    if (q.answers.size() > 1) q.answers.pop_front();
    return r;
  }

  // Any target other than /rpc gets 404. v1 requires POST; v2 accepts any HTTP method. Every
  // request reaching /rpc is logged, even one with an unreadable body, before an answer is chosen.
  HttpResponse handle(const HttpRequest& http) {
    const bool v2 = dialect == Dialect::v2;
    if (http.target != "/rpc") return HttpResponse{404, "text/plain; charset=utf-8", "404 page not found\n"};
    if (!v2 && http.method != "POST") return HttpResponse{405, "text/plain; charset=utf-8", "method not allowed\n"};

    Request req;
    req.body = http.body;
    req.headers = http.headers;
    auto doc = wire::parse(http.body);
    if (doc && doc->is_object()) {
      if (auto m = doc->find("method"); m != doc->end() && m->is_string()) req.method = m->get<std::string>();
      // v2 keeps the whole params member. v1 keeps the first element of a non-empty array; in
      // every other case params stays null.
      if (auto p = doc->find("params"); p != doc->end()) {
        if (v2)
          req.params = *p;
        else if (p->is_array() && !p->empty())
          req.params = (*p)[0];
      }
      if (auto id = doc->find("id"); id != doc->end()) req.id = *id;
    }
    {
      std::lock_guard lock(mu);
      log.push_back(req);
    }

    Answer answer;
    // An empty method means the body was not a JSON-RPC request: v1 answers a bare HTTP 400, and
    // v2 answers error -32700.
    if (req.method.empty()) {
      if (!v2) return HttpResponse{400, "application/json", wire::dump(nlohmann::json{{"error", "invalid JSON-RPC request"}})};
      answer = Answer::error({{"code", -32700}, {"message", "rpc server: request json is invalid"}});
    } else if (auto responder = take(req.method)) {
      answer = (*responder)(req);
    } else if (v2) {
      answer = Answer::error({{"code", -32601}, {"message", "rpc server: rpc method is not implemented"}});
    } else {
      answer = Answer::error("unexpected method " + req.method);
    }
    // A hang-up sends no response; serve reads reset or close and ends the connection.
    if (answer.hangup != Answer::Hangup::none) {
      HttpResponse drop;
      (answer.hangup == Answer::Hangup::reset ? drop.reset : drop.close) = true;
      return drop;
    }
    if (answer.body) return HttpResponse{answer.status, answer.contentType, *answer.body};
    // ordered_json keeps the key order jsonrpc, then error or result, then id. A non-null error
    // wins over any result.
    if (v2) {
      nlohmann::ordered_json envelope = {{"jsonrpc", "2.0"}};
      if (!answer.errorValue.is_null()) {
        envelope["error"] = answer.errorValue;
      } else {
        envelope["result"] = answer.resultValue;
      }
      envelope["id"] = req.id;
      return HttpResponse{answer.status, answer.contentType, wire::dump(envelope)};
    }
    // Built by hand to fix the key order id, result, error, with both result and error always
    // present.
    std::string envelope = "{\"id\":" + wire::dump(req.id) + ",\"result\":" + wire::dump(answer.resultValue) +
                           ",\"error\":" + wire::dump(answer.errorValue) + "}";
    return HttpResponse{answer.status, answer.contentType, std::move(envelope)};
  }
};

// state_ is declared before http_, so it exists when the handler captures its own shared_ptr copy.
JsonRpcServer::JsonRpcServer(Dialect dialect) : state_(std::make_shared<State>(dialect)) {
  http_ = std::make_unique<HttpServer>([state = state_](const HttpRequest& req) { return state->handle(req); });
}

JsonRpcServer::~JsonRpcServer() {
  // Skipped when allowed or when the test already failed, so one failure does not bring a second
  // one about unused answers.
  if (allowUnused_ || ::testing::Test::HasFailure()) return;
  const auto unused = unusedAnswers();
  if (unused.empty()) return;
  std::string names;
  // Joins the method names with ", ", e.g. "A.Get, B.Set".
  for (const auto& m : unused) names += (names.empty() ? "" : ", ") + m;
  ADD_FAILURE() << "the fake service at " << url() << " had answers scripted but never requested for: " << names
                << " (drop them, or call allowUnused() if the test may rightly leave them)";
}

JsonRpcServer& JsonRpcServer::allowUnused() {
  allowUnused_ = true;
  return *this;
}

std::string JsonRpcServer::url() const { return http_->baseUrl() + "/rpc"; }

JsonRpcServer& JsonRpcServer::onResult(const std::string& method, nlohmann::json result) {
  // The result is captured once and copied into an Answer on every call.
  state_->add(method, [r = std::move(result)](const Request&) { return Answer::result(r); });
  return *this;
}

JsonRpcServer& JsonRpcServer::onError(const std::string& method, nlohmann::json error) {
  state_->add(method, [e = std::move(error)](const Request&) { return Answer::error(e); });
  return *this;
}

JsonRpcServer& JsonRpcServer::onNullResult(const std::string& method) {
  state_->add(method, [](const Request&) { return Answer::nullResult(); });
  return *this;
}

JsonRpcServer& JsonRpcServer::onRaw(const std::string& method, int status, std::string body,
                                    std::string contentType) {
  state_->add(method, [a = Answer::raw(status, std::move(body), std::move(contentType))](const Request&) { return a; });
  return *this;
}

JsonRpcServer& JsonRpcServer::onHandler(const std::string& method, std::function<Answer(const Request&)> handler) {
  state_->add(method, std::move(handler));
  return *this;
}

JsonRpcServer& JsonRpcServer::serveResult(const std::string& method, nlohmann::json result) {
  return serve(method, [r = std::move(result)](const Request&) { return Answer::result(r); });
}

JsonRpcServer& JsonRpcServer::serve(const std::string& method, std::function<Answer(const Request&)> handler) {
  // Registered unchecked, so unusedAnswers ignores it even if no request ever uses it.
  state_->add(method, std::move(handler), /*checked=*/false);
  return *this;
}

// Returns a copy taken under the lock, so later requests do not change it.
std::vector<Request> JsonRpcServer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->log;
}

std::vector<Request> JsonRpcServer::requests(std::string_view method) const {
  std::lock_guard lock(state_->mu);
  std::vector<Request> out;
  for (const auto& r : state_->log)
    if (r.method == method) out.push_back(r);
  return out;
}

size_t JsonRpcServer::callCount(std::string_view method) const {
  std::lock_guard lock(state_->mu);
  return static_cast<size_t>(
      std::count_if(state_->log.begin(), state_->log.end(), [&](const Request& r) { return r.method == method; }));
}

size_t JsonRpcServer::connectionCount() const { return http_->connectionCount(); }

// Lists a method if any checked answer in its queue is untaken. Popped answers were all taken, so
// only answers no request reached count. std::map keeps the names sorted.
std::vector<std::string> JsonRpcServer::unusedAnswers() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out;
  for (const auto& [method, q] : state_->queues)
    if (std::any_of(q.answers.begin(), q.answers.end(), [](const auto& a) { return a.checked && !a.taken; }))
      out.push_back(method);
  return out;
}

}  // namespace qx::fakes
