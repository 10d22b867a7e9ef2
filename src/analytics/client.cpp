#include "analytics/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "analytics/request.h"
#include "core/uuid.h"
#include "http/http.h"
#include "wire/codec.h"

namespace qx::analytics {
namespace {

constexpr int kDefaultBatchSize = 250;
constexpr Duration kDefaultInterval = std::chrono::seconds(5);

// An event as queued: the record and the size of its encoding.
struct Queued {
  Track event;
  size_t bytes = 0;
};

}  // namespace

Duration defaultBackoff(int attempt) {
  const Duration cap = std::chrono::seconds(10);
  Duration d = std::chrono::milliseconds(100);
  for (int i = 0; i < attempt && d < cap; ++i) d *= 2;
  return std::min(d, cap);
}

struct Client::Impl {
  std::string writeKey;
  ClientOptions opt;
  Logger log;
  http::Client http;
  size_t maxBatchBytes = 0;

  std::mutex mu;
  std::condition_variable changed;  // queue, closed flag or workers changed
  std::deque<Queued> queue;
  bool closed = false;
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  std::list<Worker> workers;
  size_t inFlight = 0;
  std::thread loop;

  Impl(std::string key, ClientOptions o)
      : writeKey(std::move(key)),
        opt(std::move(o)),
        log(opt.log, opt.now),
        http(http::ClientOptions{.connectTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(opt.requestTimeout),
                                 .totalTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(opt.requestTimeout)}) {
    // The request body may hold up to this many bytes of events besides the
    // batch's own members.
    Time sample = opt.now();
    sample.nanos = 1;  // the longest fraction
    const size_t empty = wire::encode(Batch{std::string(36, '0'), sample, {}, {}}).size();
    maxBatchBytes = kMaxBatchBytes - empty;
  }

  std::string newId() const { return opt.newId ? opt.newId() : newUUIDv4(); }

  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }

  // The sending loop: takes events off the queue into the pending batch and
  // hands the batch on when it is full, when the interval has passed, and
  // when the client closes. Then it waits for every send.
  void run() {
    std::vector<Track> pending;
    size_t pendingBytes = 0;
    auto flush = [&] {
      if (pending.empty()) return;
      dispatch(std::move(pending));
      pending.clear();
      pendingBytes = 0;
    };
    auto add = [&](Queued q) {
      // Events are joined by commas inside the batch list.
      const size_t joined = pending.empty() ? q.bytes : q.bytes + 1;
      if (pendingBytes + joined > maxBatchBytes) flush();
      pendingBytes += pending.empty() ? q.bytes : q.bytes + 1;
      pending.push_back(std::move(q.event));
      if (pending.size() >= static_cast<size_t>(opt.batchSize)) flush();
    };

    auto nextFlush = std::chrono::steady_clock::now() + opt.interval;
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait_until(lock, nextFlush, [&] { return !queue.empty() || closed; });
      while (!queue.empty()) {
        Queued q = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();  // room for a waiting caller
        lock.unlock();
        add(std::move(q));
        lock.lock();
      }
      // Nothing is queued after the close, so an empty queue seen together
      // with the closed flag is the end.
      if (closed) break;
      if (std::chrono::steady_clock::now() >= nextFlush) {
        lock.unlock();
        flush();
        lock.lock();
        nextFlush = std::chrono::steady_clock::now() + opt.interval;
      }
    }
    lock.unlock();
    flush();
    lock.lock();
    changed.wait(lock, [&] { return inFlight == 0; });
    std::list<Worker> all;
    all.splice(all.end(), workers);
    lock.unlock();
    for (auto& w : all) w.thread.join();
  }

  // Starts a worker for one batch, waiting while the most requests allowed
  // are in flight.
  void dispatch(std::vector<Track> batch) {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return inFlight < kMaxInFlight; });
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    ++inFlight;
    auto& w = workers.emplace_back();
    w.thread = std::thread([this, worker = &w, b = std::move(batch)]() mutable {
      send(std::move(b));
      std::lock_guard done(mu);
      worker->done = true;
      --inFlight;
      changed.notify_all();
    });
  }

  // Delivers one batch: tries again after a pause while the client is open,
  // gives up at once when it has been closed.
  void send(std::vector<Track> events) {
    const size_t count = events.size();
    const BatchTarget target{opt.endpoint + "/v1/batch", writeKey, opt.requestTimeout};
    Batch batch{"", {}, std::move(events), {}};
    for (int attempt = 0;; ++attempt) {
      batch.MessageId = newId();
      batch.SentAt = opt.now();
      if (postBatch(http, target, wire::encode(batch), log)) return;
      bool wasClosed = false, lastAttempt = false;
      {
        std::unique_lock lock(mu);
        if (closed) {
          wasClosed = true;
        } else if (attempt + 1 >= opt.maxAttempts) {
          lastAttempt = true;
        } else {
          // A close during the pause ends it: a closed client makes no further attempt.
          wasClosed = changed.wait_for(lock, opt.backoff(attempt), [&] { return closed; });
        }
      }
      if (wasClosed) {
        log.error(fmt::format("{} messages dropped because they failed to be sent and the client was closed", count));
        return;
      }
      if (lastAttempt) break;
    }
    log.error(fmt::format("{} messages dropped because they failed to be sent after {} attempts", count,
                          opt.maxAttempts));
  }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() {
  if (!impl_->isClosed()) (void)close();
}

Result<std::unique_ptr<Client>> Client::make(std::string writeKey, ClientOptions options) {
  if (options.batchSize < 0) return fail(fmt::format("invalid batch size: {}", options.batchSize));
  if (options.interval < Duration::zero()) return fail("invalid flush interval: negative");
  if (options.batchSize == 0) options.batchSize = kDefaultBatchSize;
  if (options.interval == Duration::zero()) options.interval = kDefaultInterval;
  if (options.endpoint.empty()) options.endpoint = std::string(kDefaultEndpoint);
  if (options.maxAttempts < 1) options.maxAttempts = 1;
  if (!options.backoff) options.backoff = defaultBackoff;
  if (!options.now) options.now = Time::now;
  auto impl = std::make_unique<Impl>(std::move(writeKey), std::move(options));
  Impl* raw = impl.get();
  raw->loop = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Client>(new Client(std::move(impl)));
}

Result<void> Client::enqueue(Track event) {
  if (auto r = validate(event); !r) return r;
  Impl& d = *impl_;
  event.Type = "track";
  if (event.MessageId.empty()) event.MessageId = d.newId();
  if (event.Timestamp.isZero()) event.Timestamp = d.opt.now();
  std::string encoded = wire::encode(event);
  if (encoded.size() > kMaxMessageBytes) {
    d.log.error("the message exceeds the maximum allowed size - " + encoded);
    return {};
  }
  std::unique_lock lock(d.mu);
  d.changed.wait(lock, [&] { return d.queue.size() < kQueueCapacity || d.closed; });
  if (d.closed) return fail("the client was already closed");
  d.queue.push_back({std::move(event), encoded.size()});
  d.changed.notify_all();
  return {};
}

Result<void> Client::close() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mu);
    if (d.closed) return fail("the client was already closed");
    d.closed = true;
    d.changed.notify_all();
  }
  d.loop.join();
  return {};
}

}  // namespace qx::analytics
