// Client::sendEach: many exchanges driven from one thread through one libcurl
// multi handle, its sockets watched with epoll. A blocked thread per call
// would cost a thread switch and a wake-up per answer; here each answer costs
// one epoll wake-up, and the handles, their options and the header list are
// set up once per slot and reused for every request that slot sends.
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "http/trace.h"
#include "http/transfer.h"

namespace qx::http {
namespace {

using detail::curl;
using Clock = std::chrono::steady_clock;

// One of the at most maxInFlight exchanges: its handle, where its answer goes
// and the body it sends.
struct Slot {
  CURL* h = nullptr;
  detail::Exchange x;
  std::string body;
  size_t index = 0;
  bool busy = false;
};

// The sockets and the timer libcurl asks to be watched.
struct Watch {
  int epfd = -1;
  std::optional<Clock::time_point> timer;

  static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
    auto* w = static_cast<Watch*>(user);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(w->epfd, EPOLL_CTL_DEL, s, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = s;
    if (epoll_ctl(w->epfd, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT)
      epoll_ctl(w->epfd, EPOLL_CTL_ADD, s, &ev);
    return 0;
  }

  static int onTimer(CURLM*, long ms, void* user) {
    auto* w = static_cast<Watch*>(user);
    if (ms < 0) {
      w->timer.reset();
    } else {
      w->timer = Clock::now() + std::chrono::milliseconds(ms);
    }
    return 0;
  }
};

int msUntil(Clock::time_point t) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

size_t Client::sendEach(const Request& common, size_t count, const std::function<void(size_t, std::string&)>& body,
                        const std::function<void(size_t, Result<Response>)>& done,
                        const std::function<void(size_t)>& abandoned, const EachOptions& options) const {
  if (count == 0) return 0;
  const size_t width = std::min(std::max<size_t>(options.maxInFlight, 1), count);
  std::vector<std::unique_ptr<Slot>> slots;
  for (size_t i = 0; i < width; ++i) {
    CURL* h = impl_->acquire();
    if (!h) break;
    slots.push_back(std::make_unique<Slot>());
    slots.back()->h = h;
  }
  if (slots.empty()) {
    // As send would answer each of them.
    for (size_t i = 0; i < count; ++i)
      done(i, fail(curl().loaded ? "unable to create HTTP handle" : "unable to load libcurl"));
    return count;
  }
  const ClientOptions& o = impl_->options;

  Watch watch;
  watch.epfd = epoll_create1(EPOLL_CLOEXEC);
  CURLM* multi = curl().multi_init();
  curl().multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Watch::onSocket);
  curl().multi_setopt(multi, CURLMOPT_SOCKETDATA, &watch);
  curl().multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Watch::onTimer);
  curl().multi_setopt(multi, CURLMOPT_TIMERDATA, &watch);
  // Every slot keeps its kept-alive connection between its requests.
  curl().multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max<size_t>(slots.size(), 1)));
  if (options.stopFd >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = options.stopFd;
    epoll_ctl(watch.epfd, EPOLL_CTL_ADD, options.stopFd, &ev);
  }

  const bool trace = traceEnabled();
  curl_slist* headers = detail::headerList(common);
  for (auto& s : slots) {
    detail::setUp(s->h, impl_->share, o, common, headers, s->x);
    curl().easy_setopt(s->h, CURLOPT_PRIVATE, s.get());
  }

  size_t next = 0, active = 0;
  bool stopping = false;
  Clock::time_point giveUpAt{};
  auto checkStop = [&] {
    if (!stopping && options.stopRequested && options.stopRequested()) {
      stopping = true;
      giveUpAt = Clock::now() + options.drainTimeout;
    }
  };
  auto start = [&](Slot& s) {
    checkStop();
    if (next >= count || stopping) return;
    s.index = next++;
    s.x.clear();
    if (trace) s.x.started = Clock::now();
    s.body.clear();
    body(s.index, s.body);
    curl().easy_setopt(s.h, CURLOPT_POSTFIELDS, s.body.data());
    curl().easy_setopt(s.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl().multi_add_handle(multi, s.h);
    s.busy = true;
    ++active;
  };
  auto collect = [&] {
    int queued = 0;
    while (CURLMsg* m = curl().multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      Slot* s = nullptr;
      curl().easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &s);
      const CURLcode rc = m->data.result;
      curl().multi_remove_handle(multi, s->h);  // m is gone from here on
      s->busy = false;
      --active;
      if (trace) {
        // The trace shows the request as sent, this exchange's body included.
        Request sent = common;
        sent.body = s->body;
        done(s->index, detail::finish(s->h, rc, o, sent, s->x));
      } else {
        done(s->index, detail::finish(s->h, rc, o, common, s->x));
      }
      start(*s);
    }
  };

  for (auto& s : slots) start(*s);
  int running = 0;
  epoll_event events[64];
  while (active > 0) {
    int timeout = watch.timer ? msUntil(*watch.timer) : -1;
    if (stopping) timeout = timeout < 0 ? msUntil(giveUpAt) : std::min(timeout, msUntil(giveUpAt));
    const int n = epoll_wait(watch.epfd, events, 64, timeout);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == options.stopFd) {
        // Seen once is enough; the flag says the rest.
        epoll_ctl(watch.epfd, EPOLL_CTL_DEL, fd, nullptr);
        continue;
      }
      const uint32_t e = events[i].events;
      const int flags = (e & EPOLLIN ? CURL_CSELECT_IN : 0) | (e & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                        (e & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
      curl().multi_socket_action(multi, fd, flags, &running);
    }
    if (watch.timer && Clock::now() >= *watch.timer) {
      watch.timer.reset();
      curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    collect();
    checkStop();
    if (stopping && active > 0 && Clock::now() >= giveUpAt) {
      for (auto& s : slots) {
        if (!s->busy) continue;
        curl().multi_remove_handle(multi, s->h);
        s->busy = false;
        abandoned(s->index);
      }
      active = 0;
    }
  }

  curl().multi_cleanup(multi);
  curl().slist_free_all(headers);
  close(watch.epfd);
  for (auto& s : slots) impl_->release(s->h);
  return next;
}

}  // namespace qx::http
