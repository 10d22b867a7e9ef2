// The shared fake service itself: answer queues, the default answer and the
// request log that later tests rely on.
#include "fakes/jsonrpc_server.h"

#include <gtest/gtest.h>

#include "clients/jsonrpc/call.h"

namespace qx::fakes {
namespace {

using nlohmann::json;

// The fake keeps one answer queue per method. Each call takes the next queued answer, and the last
// answer repeats once the queue is used up, so five calls over three answers give running, the
// error, then done three times. A method with no answers gets an error naming it. Every call,
// answered or not, is logged, which is why the log holds six requests.
TEST(FakeJsonRpcServerTest, AnswersInOrderThenRepeatsTheLast) {
  JsonRpcServer svc;
  svc.onResult("Run.Status", {{"status", "running"}})
      .onError("Run.Status", "try again")
      .onResult("Run.Status", {{"status", "done"}});
  jsonrpc::Client client(svc.url());

  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    // The params are the loop index as JSON text, so the log check below can match each logged
    // request to its position.
    auto r = client.callRaw("Run.Status", std::to_string(i));
    seen.push_back(r ? r->at("status").get<std::string>() : "error: " + r.error().message);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"running", "error: try again", "done", "done", "done"}));

  auto unknown = client.callRaw("Nope.Missing", "{}");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "unexpected method Nope.Missing");

  EXPECT_EQ(svc.callCount("Run.Status"), 5u);
  EXPECT_EQ(svc.callCount("Nope.Missing"), 1u);
  EXPECT_EQ(svc.requests().size(), 6u);
  auto status = svc.requests("Run.Status");
  ASSERT_EQ(status.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status[i].params, json(i));
  // The client numbers its own requests, so the id arrives as an unsigned number, not a string.
  EXPECT_TRUE(status[0].id.is_number_unsigned());
}

// Plain HTTP lets the test send bodies the typed client never would. The envelope echoes the
// request's id whatever its JSON type and carries error null on success. An unreadable body gets a
// 400 with a JSON error, and any path but /rpc gets a plain-text 404.
TEST(FakeJsonRpcServerTest, EnvelopeAndMalformedRequests) {
  JsonRpcServer svc;
  svc.onResult("A.B", json::array({1, 2}));
  http::Client http;

  struct Case {
    std::string target;
    std::string body;
    long status;
    std::string answer;
  };
  const Case cases[] = {
      {"/rpc", R"({"method":"A.B","params":[{}],"id":7})", 200, R"({"id":7,"result":[1,2],"error":null})"},
      {"/rpc", R"({"method":"A.B","params":[],"id":"x"})", 200, R"({"id":"x","result":[1,2],"error":null})"},
      {"/rpc", "not json", 400, R"({"error":"invalid JSON-RPC request"})"},
      {"/other", "{}", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    http::Request req;
    // This strips "/rpc" from the fake's URL to get its base, then appends each case's path, so it
    // depends on url() ending in "/rpc".
    req.url = svc.url().substr(0, svc.url().size() - std::string_view("/rpc").size()) + c.target;
    req.body = c.body;
    auto res = http.send(req);
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.answer);
  }
  auto logged = svc.requests();
  ASSERT_EQ(logged.size(), 3u);  // every request to /rpc, readable or not
  // The second request sent an empty params array and is logged with null params, so the log does
  // not keep the array as sent.
  EXPECT_EQ(logged[1].params, json());
  // The unreadable body is logged with an empty method and its raw text, and the /other request is
  // not logged at all.
  EXPECT_EQ(logged[2].method, "");
  EXPECT_EQ(logged[2].body, "not json");
}

}  // namespace
}  // namespace qx::fakes
