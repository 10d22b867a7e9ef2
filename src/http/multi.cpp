// Client::sendEach: many exchanges driven by a few event threads, each with
// its own libcurl multi handle whose sockets it watches with epoll. A blocked
// thread per call would cost a thread switch and a wake-up per answer; here
// each answer costs one epoll wake-up, and the handles, their options and the
// header list are set up once per slot and reused for every request that
// slot sends. One event thread is enough for a few slots; with a hundred
// answers due in each few milliseconds its CPU per answer adds up to most of
// the time they take, so the slots are shared out among threads on other
// cores. The threads take request indexes from one counter and call the
// caller's callbacks under one lock, so the caller sees what one thread
// would do, in whatever order the exchanges end.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "http/trace.h"
#include "http/transfer.h"
#include "http/wait.h"

namespace qx::http {
namespace {

using detail::curl;
using Clock = std::chrono::steady_clock;

// Below this many slots per thread, another thread costs more than it gives.
constexpr size_t kSlotsPerThread = 16;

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

  // A kept-alive connection is dropped from libcurl's watch after each
  // exchange and watched again for the next one, for the same events: its
  // socket stays in epfd meanwhile, which saves two system calls per
  // exchange. That is safe for the connections' own sockets, whose opening
  // and closing libcurl reports (ours); any other is removed when asked.
  struct Socket {
    bool ours = false;
    bool added = false;    // in epfd, for events
    bool watched = false;  // libcurl wants its events
    uint32_t events = 0;
  };
  std::vector<Socket> sockets;  // by descriptor

  Socket& at(curl_socket_t s) {
    const auto i = static_cast<size_t>(s);
    if (i >= sockets.size()) sockets.resize(i + 64);
    return sockets[i];
  }

  static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
    auto* w = static_cast<Watch*>(user);
    if (s < 0) return 0;
    Socket& k = w->at(s);
    if (what == CURL_POLL_REMOVE) {
      k.watched = false;
      if (k.ours) return 0;
      epoll_ctl(w->epfd, EPOLL_CTL_DEL, s, nullptr);
      k.added = false;
      return 0;
    }
    k.watched = true;
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = s;
    if (k.added && k.events == ev.events) return 0;
    // A wrong guess about whether it is in epfd only costs a second call.
    const int first = k.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(w->epfd, first, s, &ev) != 0) {
      if (first == EPOLL_CTL_MOD && errno == ENOENT) epoll_ctl(w->epfd, EPOLL_CTL_ADD, s, &ev);
      if (first == EPOLL_CTL_ADD && errno == EEXIST) epoll_ctl(w->epfd, EPOLL_CTL_MOD, s, &ev);
    }
    k.added = true;
    k.events = ev.events;
    return 0;
  }

  // A connection's socket was made.
  static int onOpened(void* user, curl_socket_t s, curlsocktype) {
    if (s >= 0) static_cast<Watch*>(user)->at(s) = Socket{.ours = true};
    return CURL_SOCKOPT_OK;
  }

  // A connection's socket is closed; closing it takes it out of epfd.
  static int onClose(void* user, curl_socket_t s) {
    if (s >= 0) static_cast<Watch*>(user)->at(s) = Socket{};
    return close(s);
  }

  // An event on a socket libcurl does not watch now (a kept-alive connection
  // between exchanges, closed by its peer, say): it leaves epfd until
  // libcurl watches it again. True when it was such a socket.
  bool unwatched(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= sockets.size()) return false;
    Socket& k = sockets[static_cast<size_t>(fd)];
    if (!k.added || k.watched) return false;
    epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
    k.added = false;
    return true;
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

void watchReadable(int epfd, int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
}

// What the event threads of one sendEach share: the caller's request and
// callbacks, the next index to send and the stop state.
struct Run {
  const Request& common;
  size_t count;
  const std::function<void(size_t, std::string&)>& body;
  const std::function<void(size_t, Result<Response>)>& done;
  const std::function<void(size_t)>& abandoned;
  const EachOptions& options;
  const ClientOptions& o;
  CURLSH* share;
  bool trace;

  // Held while a callback runs and while next is taken: the callbacks never
  // run at once, and indexes go out in order.
  std::mutex mu;
  size_t next = 0;
  // Set (under mu) once stopping was asked for; giveUpAt is written before.
  std::atomic<bool> stopping{false};
  Clock::time_point giveUpAt{};
  // With several threads: made readable when stopping starts, so a thread
  // waiting for answers learns it at once however the stop was seen.
  int wakeFd = -1;
  // With several threads: the request's onBody, called one at a time too.
  std::function<void(std::string_view)> onBody;

  // Under mu.
  void checkStop() {
    if (stopping.load(std::memory_order_relaxed) || !options.stopRequested || !options.stopRequested()) return;
    giveUpAt = Clock::now() + options.drainTimeout;
    stopping.store(true, std::memory_order_release);
    if (wakeFd >= 0) {
      const uint64_t one = 1;
      (void)!write(wakeFd, &one, sizeof one);
    }
  }
};

// One event thread's part: its slots, its multi handle and its epoll.
class Loop {
 public:
  Loop(Run& run, curl_slist* headers) : run_(run), headers_(headers) {}
  ~Loop() {
    if (multi_) curl().multi_cleanup(multi_);
    if (watch_.epfd >= 0) close(watch_.epfd);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void add(std::unique_ptr<Slot> s) { slots_.push_back(std::move(s)); }
  std::vector<std::unique_ptr<Slot>>& slots() { return slots_; }

  void run() {
    setUp();
    for (auto& s : slots_) {
      std::unique_lock lock(run_.mu);
      if (!take(*s)) break;
      lock.unlock();
      launch(*s);
    }
    int running = 0;
    epoll_event events[64];
    while (active_ > 0) {
      int timeout = watch_.timer ? msUntil(*watch_.timer) : -1;
      const bool stopping = run_.stopping.load(std::memory_order_acquire);
      if (stopping) timeout = timeout < 0 ? msUntil(run_.giveUpAt) : std::min(timeout, msUntil(run_.giveUpAt));
      const int n = epoll_wait(watch_.epfd, events, 64, timeout);
      bool woken = false;  // by a stop
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == run_.options.stopFd || fd == run_.wakeFd) {
          // Seen once is enough; the flags say the rest.
          epoll_ctl(watch_.epfd, EPOLL_CTL_DEL, fd, nullptr);
          woken = true;
          continue;
        }
        if (watch_.unwatched(fd)) continue;
        const uint32_t e = events[i].events;
        const int flags = (e & EPOLLIN ? CURL_CSELECT_IN : 0) | (e & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                          (e & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
        curl().multi_socket_action(multi_, fd, flags, &running);
      }
      if (watch_.timer && Clock::now() >= *watch_.timer) {
        watch_.timer.reset();
        curl().multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      }
      collect();
      if (!run_.stopping.load(std::memory_order_acquire) && (woken || run_.options.stopRequested)) {
        std::lock_guard lock(run_.mu);
        run_.checkStop();
      }
      if (run_.stopping.load(std::memory_order_acquire) && active_ > 0 && Clock::now() >= run_.giveUpAt) {
        for (auto& s : slots_) {
          if (!s->busy) continue;
          curl().multi_remove_handle(multi_, s->h);
          s->busy = false;
          std::lock_guard lock(run_.mu);
          run_.abandoned(s->index);
        }
        active_ = 0;
      }
    }
  }

 private:
  void setUp() {
    watch_.epfd = epoll_create1(EPOLL_CLOEXEC);
    multi_ = curl().multi_init();
    curl().multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Watch::onSocket);
    curl().multi_setopt(multi_, CURLMOPT_SOCKETDATA, &watch_);
    curl().multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Watch::onTimer);
    curl().multi_setopt(multi_, CURLMOPT_TIMERDATA, &watch_);
    // Every slot keeps its kept-alive connection between its requests.
    curl().multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max<size_t>(slots_.size(), 1)));
    if (run_.options.stopFd >= 0) watchReadable(watch_.epfd, run_.options.stopFd);
    if (run_.wakeFd >= 0) watchReadable(watch_.epfd, run_.wakeFd);
    for (auto& s : slots_) {
      detail::setUp(s->h, run_.share, run_.o, run_.common, headers_, s->x);
      curl().easy_setopt(s->h, CURLOPT_PRIVATE, s.get());
      curl().easy_setopt(s->h, CURLOPT_SOCKOPTFUNCTION, &Watch::onOpened);
      curl().easy_setopt(s->h, CURLOPT_SOCKOPTDATA, &watch_);
      curl().easy_setopt(s->h, CURLOPT_CLOSESOCKETFUNCTION, &Watch::onClose);
      curl().easy_setopt(s->h, CURLOPT_CLOSESOCKETDATA, &watch_);
      if (run_.onBody) s->x.sink.onBody = &run_.onBody;
    }
  }

  // Under run_.mu: gives s the next request and writes its body; false when
  // there is none to send (all sent, or stopping).
  bool take(Slot& s) {
    run_.checkStop();
    if (run_.next >= run_.count || run_.stopping.load(std::memory_order_relaxed)) return false;
    s.index = run_.next++;
    s.body.clear();
    run_.body(s.index, s.body);
    return true;
  }

  void launch(Slot& s) {
    s.x.clear();
    if (run_.trace) s.x.started = Clock::now();
    curl().easy_setopt(s.h, CURLOPT_POSTFIELDS, s.body.data());
    curl().easy_setopt(s.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl().multi_add_handle(multi_, s.h);
    s.busy = true;
    ++active_;
  }

  void collect() {
    int queued = 0;
    while (CURLMsg* m = curl().multi_info_read(multi_, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      Slot* s = nullptr;
      curl().easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &s);
      const CURLcode rc = m->data.result;
      curl().multi_remove_handle(multi_, s->h);  // m is gone from here on
      s->busy = false;
      --active_;
      Result<Response> answer = [&] {
        if (!run_.trace) return detail::finish(s->h, rc, run_.o, run_.common, s->x);
        // The trace shows the request as sent, this exchange's body included.
        Request sent = run_.common;
        sent.body = s->body;
        return detail::finish(s->h, rc, run_.o, sent, s->x);
      }();
      std::unique_lock lock(run_.mu);
      run_.done(s->index, std::move(answer));
      if (!take(*s)) continue;
      lock.unlock();
      launch(*s);
    }
  }

  Run& run_;
  curl_slist* headers_;
  std::vector<std::unique_ptr<Slot>> slots_;
  Watch watch_;
  CURLM* multi_ = nullptr;
  size_t active_ = 0;
};

size_t threadsFor(const EachOptions& options, size_t width) {
  if (options.threads > 0) return std::min(options.threads, width);
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 2);
  return std::clamp<size_t>(width / kSlotsPerThread, 1, std::min(cores - 1, EachOptions::kMaxEachThreads));
}

size_t widthFor(const EachOptions& options, size_t count) {
  return std::min(std::max<size_t>(options.maxInFlight, 1), count);
}

}  // namespace

size_t Client::eachThreads(const EachOptions& options, size_t count) {
  return count == 0 ? 0 : threadsFor(options, widthFor(options, count));
}

size_t Client::sendEach(const Request& common, size_t count, const std::function<void(size_t, std::string&)>& body,
                        const std::function<void(size_t, Result<Response>)>& done,
                        const std::function<void(size_t)>& abandoned, const EachOptions& options) const {
  if (count == 0) return 0;
  const size_t width = widthFor(options, count);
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

  // The batch's progress, for a status line while it runs long.
  WaitScope waiting(common.url, count);
  const std::function<void(size_t, std::string&)> counted = [&](size_t i, std::string& out) {
    waiting.sent();
    body(i, out);
  };
  const std::function<void(size_t, Result<Response>)> told = [&](size_t i, Result<Response> answer) {
    waiting.answered(answer && answer->status < 400);
    done(i, std::move(answer));
  };
  // Unwatched (no terminal), the caller's own callbacks, unwrapped.
  const bool watched = waiting.watched();
  Run run{common,  count,          watched ? counted : body, watched ? told : done, abandoned,
          options, impl_->options, impl_->share, traceEnabled()};
  curl_slist* headers = detail::headerList(common);
  const size_t threads = threadsFor(options, slots.size());
  if (threads > 1) {
    run.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (common.onBody)
      run.onBody = [&run, &onBody = common.onBody](std::string_view piece) {
        std::lock_guard lock(run.mu);
        onBody(piece);
      };
  }
  std::vector<std::unique_ptr<Loop>> loops;
  for (size_t t = 0; t < threads; ++t) loops.push_back(std::make_unique<Loop>(run, headers));
  for (size_t i = 0; i < slots.size(); ++i) loops[i % threads]->add(std::move(slots[i]));

  // The calling thread drives the first loop. A loop whose thread could not
  // be started runs on the calling thread after it: slower, but complete.
  std::vector<std::thread> helpers;
  std::vector<Loop*> onCaller = {loops[0].get()};
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&loop = *loops[t]] { loop.run(); });
    } catch (const std::system_error&) {
      onCaller.push_back(loops[t].get());
    }
  }
  for (Loop* loop : onCaller) loop->run();
  for (auto& h : helpers) h.join();

  std::vector<CURL*> handles;
  for (auto& loop : loops)
    for (auto& s : loop->slots()) handles.push_back(s->h);
  loops.clear();  // the multi handles go first, then what they used
  curl().slist_free_all(headers);
  if (run.wakeFd >= 0) close(run.wakeFd);
  for (CURL* h : handles) impl_->release(h);
  return run.next;
}

}  // namespace qx::http
