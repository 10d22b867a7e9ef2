// A small batching client for the usage-tracking collection endpoint. Events
// are checked and encoded on the caller's thread, handed through a queue of
// 100 to a sending loop of the client's own, gathered into batches and
// posted, each batch by a worker of its own. While the client is open a
// failed batch is tried again after a growing pause; once it is closed, a
// failure drops the batch at once. Closing sends what is queued and waits for
// every send, so nothing outlives the client.
//
//   auto c = analytics::Client::make(writeKey, {.endpoint = url, .batchSize = 1, .log = sink});
//   (*c)->enqueue(event);
//   (*c)->close();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/log.h"
#include "analytics/message.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::analytics {

// Where events go when no endpoint is given. Nothing is sent anywhere
// without a write key.
inline constexpr std::string_view kDefaultEndpoint = "https://telvane.doraredevi.internal";

// Largest encoded event accepted, and largest request body.
inline constexpr size_t kMaxMessageBytes = 15'000;
inline constexpr size_t kMaxBatchBytes = 500'000;
// Events waiting between the caller and the sending loop.
inline constexpr size_t kQueueCapacity = 100;
// Batch requests in flight at once.
inline constexpr size_t kMaxInFlight = 1'000;

// The pause after failed attempt n (from 0): 100 ms doubled n times, at most 10 s.
Duration defaultBackoff(int attempt);

struct ClientOptions {
  std::string endpoint;  // base URL; empty: kDefaultEndpoint. "/v1/batch" is appended as it is.
  int batchSize = 0;     // events per request; 0: 250
  Duration interval{0};  // periodic send of a partly filled batch; 0: 5 s
  Duration requestTimeout = std::chrono::seconds(10);  // per HTTP request, connecting included
  int maxAttempts = 10;  // per batch while the client is open
  std::function<Duration(int attempt)> backoff = defaultBackoff;
  Clock now = Time::now;                         // event and batch times, log lines
  std::function<std::string()> newId;            // message IDs; empty: random version-4 UUIDs
  LogSink log;                                   // whole log lines; empty: discarded
};

class Client {
 public:
  // Fails only for a negative batch size or interval.
  static Result<std::unique_ptr<Client>> make(std::string writeKey, ClientOptions options);
  // Closes the client if it is still open.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Checks the event (see validate), fills its type, message ID and time,
  // encodes it and queues it; waits while the queue is full. A check failure
  // is returned; an event too large to send is logged and dropped.
  Result<void> enqueue(Track event);

  // Stops the periodic send, sends whatever is queued and waits until every
  // send has finished. Delivery failures only produce log lines.
  Result<void> close();

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::analytics
