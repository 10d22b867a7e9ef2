#include "fakes/collector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qx::fakes {

struct Collector::State {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<HttpRequest> log;
  int status = 200;
  std::string body = "{}";
  bool holding = false;

  HttpResponse handle(const HttpRequest& req) {
    std::unique_lock lock(mu);
    log.push_back(req);
    changed.notify_all();
    changed.wait(lock, [&] { return !holding; });
    return HttpResponse{status, "application/json", body};
  }
};

Collector::Collector() : state_(std::make_shared<State>()) {
  http_ = std::make_unique<HttpServer>([state = state_](const HttpRequest& req) { return state->handle(req); });
}

Collector::~Collector() {
  release();  // a held handler must return before the server stops
  http_.reset();
}

std::string Collector::url() const { return http_->baseUrl(); }

void Collector::answer(int status, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->status = status;
  state_->body = std::move(body);
}

void Collector::hold() {
  std::lock_guard lock(state_->mu);
  state_->holding = true;
}

void Collector::release() {
  std::lock_guard lock(state_->mu);
  state_->holding = false;
  state_->changed.notify_all();
}

std::vector<HttpRequest> Collector::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->log;
}

bool Collector::waitForRequests(size_t n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, wait, [&] { return state_->log.size() >= n; });
}

struct ResettingEndpoint::Impl {
  int listenFd = -1;
  int wake[2] = {-1, -1};
  int port = 0;
  std::atomic<size_t> resets{0};
  std::thread acceptor;

  void loop() {
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Wait for the start of the request, then close with a zero linger,
      // which answers with a reset instead of an orderly end.
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, 5000) > 0) {
        char buf[4096];
        (void)!::recv(fd, buf, sizeof buf, 0);
      }
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(fd);
      ++resets;
    }
  }
};

ResettingEndpoint::ResettingEndpoint() : impl_(std::make_unique<Impl>()) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("resetting endpoint: cannot listen on 127.0.0.1");
  }
  impl_->listenFd = fd;
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->loop(); });
}

ResettingEndpoint::~ResettingEndpoint() {
  char b = 1;
  (void)!::write(impl_->wake[1], &b, 1);
  impl_->acceptor.join();
  ::close(impl_->listenFd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

std::string ResettingEndpoint::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

size_t ResettingEndpoint::connections() const { return impl_->resets.load(); }

}  // namespace qx::fakes
