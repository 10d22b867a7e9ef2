// A loopback stand-in for the usage-tracking collection endpoint: it logs
// every request and answers as scripted.
//
//   fakes::Collector c;              // answers 200 "{}" until told otherwise
//   c.answer(500, "boom");
//   ... send to c.url() ...
//   EXPECT_EQ(c.requests().at(0).target, "/v1/batch");
//
// hold() keeps every following request open without an answer until
// release() or the end of the collector, for a slow endpoint; reset() makes
// it reset every following connection once the request has arrived.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/jsonrpc_server.h"

namespace qx::fakes {

class Collector {
 public:
  Collector();
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT", no trailing slash

  void answer(int status, std::string body);
  void hold();
  void release();
  void reset();

  std::vector<HttpRequest> requests() const;
  // Waits until at least n requests have arrived or the wait ends; returns
  // whether they did. For loops that send on their own.
  bool waitForRequests(size_t n, std::chrono::milliseconds wait = std::chrono::seconds(20)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace qx::fakes
