/*
 * Runs a raw-socket HTTP peer that misbehaves on purpose. The constructor binds a loopback
 * listener on a port the system picks and starts acceptLoop, which gives each accepted connection
 * its own thread running serve; serve reads one whole request, counts it, then answers according
 * to the mode. The atomic stopping flag is shared by all threads, and each wait polls in 20 ms
 * steps, so the destructor, which sets the flag, can join the acceptor and then every connection
 * thread.
 */
#include "fakes/fault_peer.h"

#include "fakes/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace qx::fakes {
namespace {

std::string response(std::string_view status, std::string_view type, std::string_view body) {
  // Always sends a Content-Length and Connection: close, so these answers end cleanly, unlike the
  // broken modes.
  return std::string("HTTP/1.1 ") + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace

const char* FaultModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::Silent: return "silent";
    case FaultMode::StallAfterHeaders: return "stall after headers";
    case FaultMode::ResetMidBody: return "reset mid-body";
    case FaultMode::ServerErrorHtml: return "5xx HTML";
    case FaultMode::Garbage: return "garbage";
    case FaultMode::Huge: return "huge";
    case FaultMode::DeepNesting: return "deep nesting";
    case FaultMode::ControlText: return "C1 controls in text";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// n = 3 gives "[[[]]]".
std::string DeepJson(size_t n) { return std::string(n, '[') + std::string(n, ']'); }

struct FaultPeer::Impl {
  FaultMode mode;
  std::string body;
  std::string status;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> requests{0};
  std::mutex mu;
  std::list<std::thread> threads;
  std::thread acceptor;

  // Waits until the client hangs up or the peer is being destroyed.
  void hold(int fd) {
    char buf[4096];
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      // A 20 ms poll lets the loop notice stopping soon after the destructor sets it.
      int r = ::poll(&p, 1, 20);
      if (r < 0 && errno != EINTR) return;
      if (r > 0) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Data read here is thrown away; zero means the client hung up and a negative value an
        // error, and either ends the hold.
        if (n <= 0) return;
      }
    }
  }

  // Reads one request: its head and a body of Content-Length bytes.
  bool readRequest(int fd) {
    std::string in;
    char buf[65536];
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
    size_t length = 0;
    std::string head = in.substr(0, headEnd);
    // The head is lowercased so the Content-Length header is found in any case.
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = head.find("content-length:"); at != std::string::npos)
      length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    // Reads until the whole body is in: with the blank line found at 100 and a length of 20, it
    // waits for 124 bytes.
    while (in.size() < headEnd + 4 + length) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
    // Counted only once a full request has arrived, so requests() excludes connections closed
    // early.
    ++requests;
    return true;
  }

  void serve(int fd) {
    if (!readRequest(fd)) return;
    switch (mode) {
      case FaultMode::Silent:
        hold(fd);
        return;
      case FaultMode::StallAfterHeaders:
        // Holds only if the headers went out; otherwise the client is already gone.
        if (sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n")) hold(fd);
        return;
      case FaultMode::ResetMidBody: {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"result\":[1,2,");
        // A zero linger time makes close() send a reset instead of an orderly end.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
      }
      case FaultMode::ServerErrorHtml:
        sendAll(fd, response("502 Bad Gateway", "text/html",
                             "<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>"));
        return;
      case FaultMode::Garbage:
        static constexpr char kGarbage[] = "\x16\x03\x01\x02\x00garbage \x1b]0;pwned\x07\x1b[2J\r\n\xff\xfe\r\n\r\n";
        sendAll(fd, std::string_view(kGarbage, sizeof kGarbage - 1));
        return;
      case FaultMode::Huge: {
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")) return;
        const std::string chunk(1 << 16, ' ');
        // Until the client stops reading, or far past any limit a test sets.
        for (size_t sent = 0; sent < (size_t{512} << 20) && !stopping; sent += chunk.size())
          if (!sendAll(fd, chunk)) return;
        return;
      }
      case FaultMode::DeepNesting:
        sendAll(fd, response("200 OK", "application/json", body));
        return;
      case FaultMode::ControlText:
        // The content type follows the body: text starting with "<" is sent as XML, anything else
        // as JSON.
        sendAll(fd, response(status, body.starts_with("<") ? "text/xml" : "application/json", body));
        return;
    }
  }

  void acceptLoop() {
    while (!stopping) {
      pollfd p{listenFd, POLLIN, 0};
      // A timeout or poll error just loops, so stopping is checked every 20 ms.
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mu);
      // Threads are added under mu, which the destructor also takes while joining them.
      threads.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }
};

FaultPeer::FaultPeer(FaultMode mode, std::string body, std::string status) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  impl_->body = std::move(body);
  impl_->status = std::move(status);
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (impl_->listenFd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back the one it chose.
  addr.sin_port = 0;
  if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listenFd, 64) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

FaultPeer::~FaultPeer() {
  impl_->stopping = true;
  // The acceptor is joined before the listener is closed and the threads joined, so no new
  // connection thread can appear during the joins.
  impl_->acceptor.join();
  ::close(impl_->listenFd);
  std::lock_guard lock(impl_->mu);
  // Held connections see stopping within one poll step and return, so every join ends.
  for (auto& t : impl_->threads) t.join();
}

std::string FaultPeer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

size_t FaultPeer::requests() const { return impl_->requests; }

}  // namespace qx::fakes
