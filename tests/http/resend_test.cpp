// A request that may have reached the peer is never sent a second time: a
// kept-alive connection that ends after the peer read the request, with no
// answer, fails the exchange (libcurl would otherwise send it again on a new
// connection). A connection found closed before use is still replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/jsonrpc_server.h"
#include "http/http.h"

namespace qx::http {
namespace {

using namespace std::chrono_literals;

// A peer that answers every request except those whose body starts with
// "drop", which it reads and then hangs up on, closing or resetting the
// connection. It counts each body it received.
class DroppingPeer {
 public:
  explicit DroppingPeer(bool reset)
      : server_([this, reset](const fakes::HttpRequest& r) {
          {
            std::lock_guard lock(mu_);
            ++received_[r.body];
          }
          if (r.body.starts_with("drop")) return fakes::HttpResponse{.reset = reset, .close = !reset};
          return fakes::HttpResponse{.body = "answer " + r.body, .closeAfter = r.body.starts_with("last")};
        }) {}

  Request post(std::string body) const {
    Request r;
    r.url = server_.baseUrl() + "/rpc";
    r.body = std::move(body);
    return r;
  }
  int received(const std::string& body) {
    std::lock_guard lock(mu_);
    return received_[body];
  }
  size_t connections() const { return server_.connectionCount(); }

 private:
  std::mutex mu_;
  std::map<std::string, int> received_;
  fakes::HttpServer server_;  // last: its threads end before the map goes
};

struct Drop {
  const char* name;
  bool reset;
};
constexpr Drop kDrops[] = {{"closed", false}, {"reset", true}};

TEST(NoResend, SendFailsWhenAKeptAliveConnectionEndsAfterTheRequest) {
  for (const auto& d : kDrops) {
    SCOPED_TRACE(d.name);
    DroppingPeer peer(d.reset);
    const Client client;
    ASSERT_TRUE(client.send(peer.post("warm")));  // leaves a kept-alive connection
    auto r = client.send(peer.post("drop"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("may or may not have been applied"), std::string::npos) << r.error().message;
    EXPECT_EQ(peer.received("drop"), 1);
    // The client goes on with a new connection.
    auto next = client.send(peer.post("after"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "answer after");
  }
}

TEST(NoResend, SendEachFailsEachDroppedRequestOnce) {
  for (const auto& d : kDrops) {
    SCOPED_TRACE(d.name);
    DroppingPeer peer(d.reset);
    const Client client;
    EachOptions options;
    options.maxInFlight = 4;
    std::map<size_t, bool> ok;
    const size_t n = 60;
    // Every fifth request is dropped; most go out on kept-alive connections.
    auto body = [](size_t i, std::string& out) { out = (i % 5 == 4 ? "drop " : "keep ") + std::to_string(i); };
    client.sendEach(
        peer.post(""), n, body, [&](size_t i, Result<Response> r) { ok[i] = r.has_value(); },
        [&](size_t i) { ADD_FAILURE() << "abandoned " << i; }, options);
    ASSERT_EQ(ok.size(), n);
    for (size_t i = 0; i < n; ++i) {
      std::string b;
      body(i, b);
      EXPECT_EQ(ok[i], i % 5 != 4) << b;
      EXPECT_EQ(peer.received(b), 1) << b;
    }
  }
}

TEST(NoResend, AConnectionClosedBeforeUseIsReplaced) {
  DroppingPeer peer(false);
  const Client client;
  ASSERT_TRUE(client.send(peer.post("last")));  // the peer ends this connection after answering
  // Let the end reach this side before the next request looks for a connection.
  std::this_thread::sleep_for(100ms);
  auto r = client.send(peer.post("again"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "answer again");
  EXPECT_EQ(peer.received("again"), 1);
  EXPECT_EQ(peer.connections(), 2u);
}

TEST(NoResend, ARefusedConnectionIsATransportError) {
  int port;
  {
    fakes::HttpServer gone([](const fakes::HttpRequest&) { return fakes::HttpResponse{}; });
    port = gone.port();
  }
  Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/rpc";
  auto r = Client().send(req);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("connect"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace qx::http
