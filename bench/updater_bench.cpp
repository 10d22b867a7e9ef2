// The schema property updater and the import's lookups, against a loopback
// fake that is not the bottleneck (its own capacity is measured and printed):
//   updater: 10,000 "Schema.Property" changes, each answered after 5 ms;
//     with 100 in flight the ideal is 0.5 s. Prints the time and its ratio to
//     the ideal, the most calls the fake saw in flight at once, and the
//     client's CPU per call against a plain libcurl multi loop (written here)
//     sending the same 10,000 requests to the same fake. For comparison, the
//     same calls driven from two event threads, and from 100 threads making
//     blocking calls.
//   import: `quorvex schemas import --dry-run` of the 101,000 rows that
//     `quorvex schemas export` writes for 1,000 schemas in 10 projects, as
//     whole processes, against the export of the same schemas.
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "aws/session.h"
#include "bench_util.h"
#include "clients/jsonrpc/call.h"
#include "clients/schema/client.h"
#include "clients/schema/fields.h"
#include "config/config.h"
#include "dal/dal.h"
#include "dal/schemas.h"
#include "wire/codec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChanges = 10'000;
constexpr auto kAnswerDelay = std::chrono::milliseconds(5);
constexpr int kRepeats = 3;
// Ten projects of 100 schemas with 100 properties each: the import's row count is computed as 10 ×
// 100 × (100 + 1) = 101,000, and it makes one lookup per schema, 1,000 in all.
constexpr int kProjects = 10;
constexpr int kSchemasPerProject = 100;
constexpr int kPropertiesPerSchema = 100;

// Adds user and system time of the whole calling process, all threads included, in milliseconds:
// for example 1 s of user time and 250,000 µs of system time give 1000 + 250 = 1250. In the fake's
// child it measures only the child.
double cpuMsOfSelf() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Wall time on the steady clock, so a change of the system clock cannot skew a run.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---------------------------------------------------------------------------
// The fake service: one thread on epoll, in a process of its own, so its CPU
// time is neither charged to the client nor shared with it. It answers every
// request after a fixed delay (answers are due in arrival order, so a queue
// is the timer), keeps connections alive, and counts the requests it served
// and the most it held at once. Its CPU time per request gives its capacity.

struct FakeStats {
  // Answers handed to a connection that was still the one the request came on; answers to closed
  // connections are not counted.
  long served = 0;
  // The largest number of requests taken but not yet answered at one moment, since the last reset.
  long most = 0;
  double cpuMs = 0;
};

// The parent holds one end of a socket pair and the forked child runs serve on the other. They
// speak a line protocol: each command is one line, and each gets exactly one reply line, which may
// be empty, so a reply always matches the command just sent.
class Fake {
 public:
  // answer(body) is the body of the answer to a request body.
  explicit Fake(std::function<std::string(std::string_view)> answer) {
    int sv[2];
    // If the pair cannot be made, nothing is forked: pid_ stays -1, url_ stays empty and the
    // destructor does nothing.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      serve(sv[1], answer);
      // _exit skips the exit handlers and static destructors the child copied from the parent.
      _exit(0);
    }
    // With the child's end closed here, the child is the only holder of sv[1]; once the parent's
    // end closes, the child's read sees EOF and it exits.
    close(sv[1]);
    control_ = sv[0];
    // Asking for the port blocks until the child has bound and is listening, so the URL is usable
    // as soon as the constructor returns.
    url_ = "http://127.0.0.1:" + ask("port") + "/rpc";
  }
  ~Fake() {
    if (pid_ > 0) {
      // The child is killed and then reaped, so no zombie is left behind.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (control_ >= 0) close(control_);
  }

  const std::string& url() const { return url_; }
  // The reply is awaited, so the new delay applies to every request sent after this returns.
  void setDelay(std::chrono::microseconds d) { ask("delay " + std::to_string(d.count())); }
  void reset() { ask("reset"); }
  FakeStats stats() {
    FakeStats s;
    // The stats reply is "served most cpuMs", separated by spaces.
    std::istringstream(ask("stats")) >> s.served >> s.most >> s.cpuMs;
    return s;
  }

 private:
  // Reads one byte at a time so nothing past the reply's newline is consumed. At EOF it returns
  // what it has read so far.
  std::string ask(const std::string& line) {
    const std::string msg = line + "\n";
    (void)!write(control_, msg.data(), msg.size());
    std::string reply;
    char c;
    while (read(control_, &c, 1) == 1 && c != '\n') reply += c;
    return reply;
  }

  // in holds bytes received, with inAt marking the start of what is not yet parsed. out and outAt
  // do the same for bytes still to send. generation tells this connection apart from a later one
  // that reuses the same fd.
  struct Conn {
    std::string in;
    size_t inAt = 0;
    std::string out;
    size_t outAt = 0;
    bool watchingOut = false;
    uint64_t generation = 0;
  };
  // A finished answer waiting for its time; fd and generation together name the connection it goes
  // to.
  struct Due {
    Clock::time_point at;
    int fd;
    uint64_t generation;
    std::string response;
  };

  // The listener binds port 0 on loopback, so the kernel picks a free port; getsockname reads it
  // back into addr for the "port" command.
  static void serve(int control, const std::function<std::string(std::string_view)>& answer) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(lfd, 1024);
    socklen_t len = sizeof addr;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    auto watch = [&](int fd, uint32_t events, int op) {
      epoll_event ev{};
      ev.events = events;
      ev.data.fd = fd;
      epoll_ctl(ep, op, fd, &ev);
    };
    watch(lfd, EPOLLIN, EPOLL_CTL_ADD);
    watch(control, EPOLLIN, EPOLL_CTL_ADD);

    std::unordered_map<int, Conn> conns;
    std::deque<Due> due;
    std::chrono::microseconds delay{0};
    // Pre-incremented before each use, so no connection ever gets generation 0.
    uint64_t generations = 0;
    long served = 0, inFlight = 0, most = 0;
    double cpuAtReset = cpuMsOfSelf();
    std::string controlIn;

    // Writes until the buffer is empty or the socket would block. EPOLLOUT is kept registered only
    // while bytes remain, and epoll_ctl is called only when that need changes.
    auto flush = [&](int fd, Conn& c) {
      while (c.outAt < c.out.size()) {
        const ssize_t n = ::write(fd, c.out.data() + c.outAt, c.out.size() - c.outAt);
        if (n <= 0) break;
        c.outAt += static_cast<size_t>(n);
      }
      if (c.outAt == c.out.size()) {
        c.out.clear();
        c.outAt = 0;
      }
      const bool want = !c.out.empty();
      if (want != c.watchingOut) {
        watch(fd, EPOLLIN | (want ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
        c.watchingOut = want;
      }
    };
    // inFlight drops even for a dropped answer, so it counts requests still owed. Example: fd 7
    // closes and is reused by a connection of generation 12; an answer queued for generation 9 on
    // fd 7 is discarded here.
    auto send = [&](int fd, uint64_t generation, const std::string& response) {
      auto it = conns.find(fd);
      --inFlight;
      if (it == conns.end() || it->second.generation != generation) return;
      ++served;
      it->second.out += response;
      flush(fd, it->second);
    };
    // The full HTTP answer is built at once. Because the delay is the same for every request, now
    // + delay never decreases, so the deque stays sorted by due time and its front is always the
    // earliest.
    auto onRequest = [&](int fd, Conn& c, std::string_view body) {
      std::string result = answer(body);
      std::string response = fmt::format(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n", result.size());
      response += result;
      most = std::max(most, ++inFlight);
      if (delay.count() == 0) {
        send(fd, c.generation, response);
      } else {
        due.push_back({Clock::now() + delay, fd, c.generation, std::move(response)});
      }
    };
    // Reads until EAGAIN. On EOF or a hard error the connection is erased and the function returns
    // at once, so c is never used after erase; answers still queued for it are dropped by the
    // generation check.
    auto readFrom = [&](int fd) {
      Conn& c = conns[fd];
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close(fd);
          conns.erase(fd);
          return;
        }
        if (n < 0) break;
        c.in.append(buf, static_cast<size_t>(n));
      }
      // Parses every complete request in the buffer, so pipelined requests are handled from one
      // read. Example: a header of 60 bytes ending at end = 60, then "\r\n\r\n", then
      // Content-Length 42 needs at least 60 + 4 + 42 = 106 bytes.
      for (;;) {
        const std::string_view rest = std::string_view(c.in).substr(c.inAt);
        const size_t end = rest.find("\r\n\r\n");
        if (end == std::string_view::npos) break;
        size_t length = 0;
        const std::string_view head = rest.substr(0, end);
        for (size_t at = 0; at < head.size();) {
          // A last header line without a trailing CRLF ends at head.size(); at = eol + 2 then
          // moves past the end and the loop stops.
          const size_t eol = std::min(head.find("\r\n", at), head.size());
          const std::string_view line = head.substr(at, eol - at);
          if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
            length = std::stoul(std::string(line.substr(15)));
          at = eol + 2;
        }
        // The body is not all here yet; the partial request stays in place from inAt until more
        // bytes arrive.
        if (rest.size() < end + 4 + length) break;
        onRequest(fd, c, rest.substr(end + 4, length));
        c.inAt += end + 4 + length;
      }
      // The buffer is cleared only when everything in it was consumed; otherwise the unparsed tail
      // is kept.
      if (c.inAt == c.in.size()) {
        c.in.clear();
        c.inAt = 0;
      }
    };
    auto onControl = [&] {
      char buf[256];
      const ssize_t n = ::read(control, buf, sizeof buf);
      // EOF on the control socket means the parent closed it or exited, so the child ends.
      if (n <= 0) _exit(0);
      controlIn.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = controlIn.find('\n')) != std::string::npos;) {
        const std::string cmd = controlIn.substr(0, nl);
        controlIn.erase(0, nl + 1);
        std::string reply;
        if (cmd == "port") {
          reply = std::to_string(ntohs(addr.sin_port));
        } else if (cmd == "reset") {
          // inFlight is not cleared, since answers still queued will each decrement it when sent.
          served = most = 0;
          cpuAtReset = cpuMsOfSelf();
        } else if (cmd == "stats") {
          reply = fmt::format("{} {} {}", served, most, cpuMsOfSelf() - cpuAtReset);
        } else if (cmd.starts_with("delay ")) {
          delay = std::chrono::microseconds(std::stol(cmd.substr(6)));
        }
        // Every command gets a reply line, including reset, delay and unknown ones with an empty
        // reply, so the parent's ask never waits forever.
        reply += '\n';
        (void)!::write(control, reply.data(), reply.size());
      }
    };

    epoll_event events[256];
    for (;;) {
      int timeout = -1;
      if (!due.empty()) {
        // Rounded up to whole milliseconds so the wait never ends before the front answer is due;
        // a time already past is clamped to 0. With nothing due, the wait blocks until an event.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due.front().at - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(left, 0));
      }
      const int n = epoll_wait(ep, events, 256, timeout);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == lfd) {
          for (int c; (c = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            // TCP_NODELAY stops small answers from being held back by Nagle's algorithm, which
            // would add to the 5 ms delay.
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            conns[c] = Conn{.generation = ++generations};
            watch(c, EPOLLIN, EPOLL_CTL_ADD);
          }
        } else if (fd == control) {
          onControl();
        } else {
          // Pending output is flushed before reading, because readFrom may close and erase the
          // connection.
          if (events[i].events & EPOLLOUT) {
            auto it = conns.find(fd);
            if (it != conns.end()) flush(fd, it->second);
          }
          if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(fd);
        }
      }
      const auto now = Clock::now();
      // After each wake, every answer whose time has come is sent in order.
      while (!due.empty() && due.front().at <= now) {
        send(due.front().fd, due.front().generation, due.front().response);
        due.pop_front();
      }
    }
  }

  pid_t pid_ = -1;
  int control_ = -1;
  std::string url_;
};

// A JSON-RPC answer with id 1, a null error and the given result text inserted unchanged.
std::string envelope(const std::string& result) { return R"({"id":1,"error":null,"result":)" + result + "}"; }

// ---------------------------------------------------------------------------
// The updater.

std::vector<qx::schema::PropertyParams> propertyChanges() {
  // The changes differ only in Key, k0 to k9999; all share the same project, type and fixed
  // LastSeenAt.
  std::vector<qx::schema::PropertyParams> changes(kChanges);
  for (int i = 0; i < kChanges; ++i) {
    auto& c = changes[static_cast<size_t>(i)];
    c.ProjectID = "p", c.Source = "s", c.Collection = "c", c.Key = fmt::format("k{}", i), c.Type = "int";
    c.Enabled = true;
    c.LastSeenAt = qx::Time::fromUnix(1700000000);
  }
  return changes;
}

struct Run {
  double ms = 0;
  double cpuMs = 0;
  FakeStats fake;
};

// The fake's counters are reset first, so its stats cover only this work. The client CPU is this
// whole process's CPU, every thread included.
template <class F>
Run measure(Fake& fake, F&& work) {
  fake.reset();
  const double cpu = cpuMsOfSelf();
  const auto start = Clock::now();
  work();
  Run r;
  r.ms = msSince(start);
  r.cpuMs = cpuMsOfSelf() - cpu;
  r.fake = fake.stats();
  return r;
}

// The baseline: a plain libcurl multi loop, as one would write it by hand,
// sending the prepared request bodies with 100 in flight over kept-alive
// connections and keeping each answer in memory.
void plainMultiLoop(const std::string& url, const std::vector<std::string>& bodies) {
  // The 100 easy handles are reused for every request. Each handle's slot index is stored in
  // CURLOPT_PRIVATE, so when a request finishes, the same slot starts the next body at once and
  // 100 stay in flight until the bodies run out.
  constexpr size_t kSlots = 100;
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  for (const char* h : {"Content-Type: application/json; charset=utf-8", "Accept: application/json",
                        "Accept-Charset: utf-8", "Expect:"})
    headers = curl_slist_append(headers, h);
  std::vector<CURL*> handles(kSlots);
  std::vector<std::string> answers(kSlots);
  // The unary + turns the captureless lambda into a plain function pointer, which curl's C varargs
  // setopt needs.
  auto sink = +[](char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  };
  for (size_t k = 0; k < kSlots; ++k) {
    CURL* h = handles[k] = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answers[k]);
    curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<void*>(k));
  }
  size_t next = 0, active = 0;
  // CURLOPT_POSTFIELDS does not copy the data, so bodies must outlive the transfer. Once every
  // body has been started, a freed slot simply stays idle.
  auto start = [&](size_t k) {
    if (next >= bodies.size()) return;
    answers[k].clear();
    curl_easy_setopt(handles[k], CURLOPT_POSTFIELDS, bodies[next].data());
    curl_easy_setopt(handles[k], CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodies[next].size()));
    curl_multi_add_handle(multi, handles[k]);
    ++next, ++active;
  };
  for (size_t k = 0; k < kSlots; ++k) start(k);
  while (active > 0) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      void* k = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &k);
      curl_multi_remove_handle(multi, m->easy_handle);
      --active;
      start(reinterpret_cast<size_t>(k));
    }
    // curl_multi_poll waits for socket activity or at most 1000 ms, then the loop drives transfers
    // again.
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (CURL* h : handles) curl_easy_cleanup(h);
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
}

void benchUpdater(Fake& fake) {
  qx::config::Config config = qx::config::defaults();
  for (const auto& k : qx::config::keys())
    if (std::string_view(k.key).ends_with("Addr")) config.*k.field = fake.url();
  // Only these two names get a value; every other environment name reads as unset, so the session
  // does not depend on the real environment.
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "AWS_EC2_METADATA_DISABLED") return "true";
    if (name == "AWS_ENDPOINT_URL") return "http://127.0.0.1:9";
    return std::nullopt;
  };
  auto dal = qx::dal::build(config, qx::aws::Session(env));
  const auto changes = propertyChanges();
  // The very requests the updater sends, for the baseline.
  std::vector<std::string> bodies;
  for (const auto& c : changes) {
    std::string b;
    qx::jsonrpc::Client::appendRequestHead(b, "Schema.Property");
    b += qx::wire::encode(c);
    qx::jsonrpc::Client::appendRequestTail(b);
    bodies.push_back(std::move(b));
  }
  fake.setDelay(kAnswerDelay);

  std::vector<Run> updater, plain, threads, twoLoops;
  size_t failed = 0;
  const qx::schema::Client schemaClient(dal->Schemas);
  for (int rep = 0; rep < kRepeats; ++rep) {
    updater.push_back(measure(fake, [&] {
      const auto outcome = qx::dal::UpdateSchemaProperties(*dal, changes);
      // Both changes that failed and changes never sent count as failures.
      failed += outcome.failed.size() + outcome.notSent.size();
    }));
    plain.push_back(measure(fake, [&] { plainMultiLoop(fake.url(), bodies); }));
    twoLoops.push_back(measure(fake, [&] {
      qx::http::EachOptions each;
      // The same in-flight limit as the updater, spread over two event threads.
      each.maxInFlight = qx::dal::kPropertyUpdateWorkers;
      each.threads = 2;
      schemaClient.propertyEach(
          changes, [&](size_t, qx::Result<qx::schema::PropertyResult> r) { failed += !r; },
          [&](size_t) { ++failed; }, each);
    }));
    threads.push_back(measure(fake, [&] {
      const qx::schema::Client client(dal->Schemas);
      // Workers take indices from one shared counter, so each change is sent exactly once. The
      // jthreads join when workers goes out of scope, so the timed work includes every call.
      std::atomic<size_t> next{0};
      std::vector<std::jthread> workers;
      for (size_t w = 0; w < qx::dal::kPropertyUpdateWorkers; ++w)
        workers.emplace_back([&] {
          for (size_t i; (i = next.fetch_add(1)) < changes.size();)
            if (!client.Property(changes[i])) ++failed;
        });
    }));
  }

  // The median across repeats of one field of the runs.
  auto med = [](const std::vector<Run>& runs, auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(field(r));
    return qx::bench::median(v);
  };
  auto ms = [](const Run& r) { return r.ms; };
  // CPU milliseconds × 1000 / 10,000 calls gives µs per call: 2500 ms of CPU gives 250 µs.
  auto cpuPerCall = [](const Run& r) { return r.cpuMs * 1e3 / kChanges; };
  auto most = [](const Run& r) { return static_cast<double>(r.fake.most); };
  // The divisor is at least 1, so a run with nothing served does not divide by zero.
  auto fakeCPUPerCall = [](const Run& r) { return r.fake.cpuMs * 1e3 / std::max(1L, r.fake.served); };

  // Batches of kPropertyUpdateWorkers calls, each taking one answer delay: kChanges / workers × 5
  // ms.
  const double ideal = static_cast<double>(kChanges) / qx::dal::kPropertyUpdateWorkers *
                       std::chrono::duration<double, std::milli>(kAnswerDelay).count();
  const double fakeUs = med(updater, fakeCPUPerCall);
  std::printf("schemas updater (median of %d; %d changes, fake answering each after 5 ms)\n", kRepeats, kChanges);
  // Capacity is 1e6 / µs per request on one core. The needed rate is kChanges divided by the ideal
  // time in seconds, 10,000 / 0.5 = 20,000 requests per second.
  std::printf("  fake's CPU per request:    %8.1f us   (capacity %.0f requests/s on one core; the run needs %.0f)\n",
              fakeUs, 1e6 / fakeUs, kChanges / (ideal / 1e3));
  std::printf("  measured:                  %8.1f ms\n", med(updater, ms));
  std::printf("  ideal with 100 open:       %8.1f ms\n", ideal);
  std::printf("  ratio:                     %8.3f      (goal: at most 1.25)\n", med(updater, ms) / ideal);
  std::printf("  most in flight:            %8.0f      (goal: exactly 100)\n", med(updater, most));
  qx::http::EachOptions each;
  each.maxInFlight = qx::dal::kPropertyUpdateWorkers;
  // Reports how many event threads the client chooses for this limit and this number of calls.
  std::printf("  client event threads:      %8zu      (%u cores)\n",
              qx::http::Client::eachThreads(each, kChanges), std::thread::hardware_concurrency());
  std::printf("  client CPU per call:       %8.1f us\n", med(updater, cpuPerCall));
  std::printf("  plain libcurl multi loop:  %8.1f us CPU per request, %.1f ms, %.0f in flight\n", med(plain, cpuPerCall),
              med(plain, ms), med(plain, most));
  std::printf("  CPU ratio to the loop:     %8.3f      (goal: at most 1)\n",
              med(updater, cpuPerCall) / med(plain, cpuPerCall));
  std::printf("  two event threads:         %8.1f us CPU per call, %.1f ms (ratio %.3f), %.0f in flight\n",
              med(twoLoops, cpuPerCall), med(twoLoops, ms), med(twoLoops, ms) / ideal, med(twoLoops, most));
  std::printf("  100 blocking threads:      %8.1f us CPU per call, %.1f ms (ratio %.3f), %.0f in flight\n",
              med(threads, cpuPerCall), med(threads, ms), med(threads, ms) / ideal, med(threads, most));
  if (failed) std::printf("  FAILED calls: %zu\n", failed);
}

// ---------------------------------------------------------------------------
// Import against export.

std::string projectID(int p) { return fmt::format("project-{:02d}", p); }

// One schema as the service answers it, about 25 KB.
std::string schemaJSON(int p, int c) {
  // Each property contributes about 250 bytes, so 100 of them make the roughly 25 KB schema.
  std::string s = fmt::format(
      R"({{"project_id":"{}","source":"javascript","collection":"collection_{:04d}","warehouse_id":"w1",)"
      R"("enabled":true,"updated_at":"2024-05-01T10:00:00Z","created_at":"2023-01-01T00:00:00Z","properties":{{)",
      projectID(p), c);
  for (int i = 0; i < kPropertiesPerSchema; ++i) {
    if (i > 0) s += ',';
    s += fmt::format(
        R"x("context_page_referrer_property_{:04d}":{{"enabled":{},"type":"varchar(512)",)x"
        R"("value_received":"an example value as it was received by the collector for {:04d}",)"
        R"("last_seen_at":"2024-05-01T10:00:00.123456Z","created_at":"2023-01-01T00:00:00Z"}})",
        i, i % 7 != 0 ? "true" : "false", i);
  }
  return s + "}}";
}

// The schema service and the project lookups of the database service. The
// answers are made in the fake's own process, so the benchmark's process
// (whose size a spawned child is charged for) stays small.
std::function<std::string(std::string_view)> schemaService() {
  // Both maps are filled on the first request, inside the fake's child, since only serve calls the
  // answer function. single maps "project/collection" to an answer holding that one schema; all is
  // one answer holding every schema.
  return [single = std::map<std::string, std::string>(), all = std::string()](std::string_view body) mutable {
    if (all.empty()) {
      all = "[";
      for (int p = 0; p < kProjects; ++p)
        for (int c = 0; c < kSchemasPerProject; ++c) {
          std::string s = schemaJSON(p, c);
          if (all.size() > 1) all += ',';
          all += s;
          single[projectID(p) + "/" + fmt::format("collection_{:04d}", c)] = envelope("[" + s + "]");
        }
      all = envelope(all + "]");
    }
    auto req = nlohmann::json::parse(body);
    const std::string method = req["method"];
    const auto& params = req["params"][0];
    if (method == "Project.GetOne") {
      const std::string id = params["id"];
      return envelope(nlohmann::json{{"id", id}, {"slug", "slug-" + id}}.dump());
    }
    if (method == "Schema.Get") {
      // A request with a project_ids array gets every schema, whatever ids it names; otherwise the
      // single lookup is used, and an unknown pair gets an empty array.
      if (params["project_ids"].is_array()) return all;
      auto it = single.find(params["project_id"].get<std::string>() + "/" + params["collection"].get<std::string>());
      return it == single.end() ? envelope("[]") : it->second;
    }
    // Any other method gets a JSON-RPC error answer.
    return std::string(R"({"id":1,"result":null,"error":"unexpected method"})");
  };
}

void benchImport(Fake& fake) {
  auto env = qx::bench::loopbackEnv();
  for (auto& [k, v] : env)
    if (k.ends_with("_ADDR")) v = fake.url();
  std::string projects;
  for (int p = 0; p < kProjects; ++p) projects += (p ? "," : "") + projectID(p);
  char csvPath[] = "/tmp/quorvex-updater-bench-XXXXXX";
  // mkstemp creates the file so the name is taken; it is closed because runProcess opens it by
  // path.
  const int fd = mkstemp(csvPath);
  if (fd < 0) return;
  close(fd);
  const std::vector<std::string> exportArgs = {"schemas", "export", "-p", projects, "-w", "w1"};
  // The first export writes the CSV that every import run reads; the timed exports discard their
  // output.
  auto first = qx::bench::runProcess(QX_BINARY_PATH, exportArgs, env, "/dev/null", csvPath);
  if (first.status != 0) std::printf("export failed with status %d\n", first.status);

  std::vector<double> exportMs, importMs, importCPU, fakeCPU;
  for (int rep = 0; rep < kRepeats; ++rep) {
    exportMs.push_back(qx::bench::runProcess(QX_BINARY_PATH, exportArgs, env, "/dev/null", "/dev/null").ms);
    // Reset between the export and the import, so the fake's stats cover only the import.
    fake.reset();
    auto i = qx::bench::runProcess(QX_BINARY_PATH, {"schemas", "import"}, env, csvPath, "/dev/null");
    fakeCPU.push_back(fake.stats().cpuMs);
    if (i.status != 0) std::printf("import failed with status %d\n", i.status);
    importMs.push_back(i.ms);
    importCPU.push_back(i.cpuMs);
  }
  unlink(csvPath);
  // The ratio compares the medians of wall time of whole processes, startup included.
  const double imp = qx::bench::median(importMs), exp = qx::bench::median(exportMs);
  std::printf("schemas import --dry-run (median of %d whole processes; %d rows, %d lookups)\n", kRepeats,
              kProjects * kSchemasPerProject * (kPropertiesPerSchema + 1), kProjects * kSchemasPerProject);
  std::printf("  import:                    %8.1f ms   (CPU %.1f ms)\n", imp, qx::bench::median(importCPU));
  std::printf("  export of the same:        %8.1f ms\n", exp);
  std::printf("  ratio:                     %8.3f      (goal: at most 1.5)\n", imp / exp);
  // The fake's CPU as a percentage of the import's wall time shows how much of that time the fake
  // itself could account for.
  std::printf("  fake's CPU in the import:  %8.1f ms   (its share of the import's wall time: %.0f%%)\n",
              qx::bench::median(fakeCPU), 100 * qx::bench::median(fakeCPU) / imp);
}

}  // namespace

int main() {
  // Both fakes are started before this process makes threads or loads
  // libcurl, since they are forked from it.
  Fake schemas(schemaService());
  // This fake gives the same success answer to every request, whatever its body.
  Fake properties([](std::string_view) { return envelope(R"({"success":true})"); });
  // The import runs first, then the updater, each against its own fake.
  benchImport(schemas);
  benchUpdater(properties);
  return 0;
}
