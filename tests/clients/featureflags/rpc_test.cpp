#include "clients/featureflags/rpc.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/jsonrpc2_server.h"

namespace qx::rpc {
namespace {

using fakes::Answer;
using nlohmann::json;

const Context kCtx = Context::withTimeout(std::chrono::seconds(10));

TEST(Rpc2ClientTest, EnvelopeIdsAndHeaders) {
  fakes::JsonRpc2Server svc;
  svc.onResult("Svc.Get", "ok");
  Client client(ClientConfig{.URL = svc.url(), .UserAgent = "quorvex-test"});

  // A fresh client counts its requests from 1; params go out as given, null
  // included.
  for (const char* params : {"\"\"", "null", R"({"a":[1,2]})"}) {
    auto r = client.callRaw(kCtx, "Svc.Get", params);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "ok");
  }
  Context withID = kCtx;
  withID.requestID = "req-7";
  ASSERT_TRUE(client.callRaw(withID, "Svc.Get", "1"));

  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].body, R"({"jsonrpc":"2.0","method":"Svc.Get","params":"","id":"1"})");
  EXPECT_EQ(reqs[1].body, R"({"jsonrpc":"2.0","method":"Svc.Get","params":null,"id":"2"})");
  EXPECT_EQ(reqs[2].body, R"({"jsonrpc":"2.0","method":"Svc.Get","params":{"a":[1,2]},"id":"3"})");
  EXPECT_EQ(reqs[3].id, "4");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Accept"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("User-Agent"), "quorvex-test");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  }
  EXPECT_FALSE(reqs[0].header("X-Request-ID"));
  EXPECT_EQ(reqs[3].header("X-Request-ID"), "req-7");

  // Each client has its own counter.
  Client other(ClientConfig{.URL = svc.url()});
  ASSERT_TRUE(other.callRaw(kCtx, "Svc.Get", "null"));
  EXPECT_EQ(svc.requests().back().id, "1");
}

TEST(Rpc2ClientTest, FailedCalls) {
  struct Case {
    std::string name;
    Answer answer;
    std::string want;  // the message; "<url>" stands for the endpoint
    std::optional<Error> wantRPC;
    bool wantTemporary = false;
  };
  const Case cases[] = {
      {"error object", Answer::error({{"code", 12}, {"message", "bad flag"}, {"data", {1}}}), "rpc: 12 - bad flag",
       Error{12, "bad flag", {1}}},
      {"error text", Answer::error("plain words"), "rpc: -1 - plain words", Error{-1, "plain words", nullptr}},
      {"error with a result", Answer::raw(200, R"({"jsonrpc":"2.0","result":1,"error":"no","id":"1"})"),
       "rpc: -1 - no", Error{-1, "no", nullptr}},
      {"null result", Answer::nullResult(), "rpc: -32000 - nil result", ErrNil},
      {"missing result", Answer::raw(200, R"({"jsonrpc":"2.0","id":"1"})"), "rpc: -32000 - nil result", ErrNil},
      {"503", Answer::raw(503, "<html>down</html>", "text/html"), "rpc: <url> - 503 Service Unavailable", {}, true},
      {"500 json", Answer::raw(500, R"({"jsonrpc":"2.0","error":"x","id":"1"})"),
       "rpc: <url> - 500 Internal Server Error", {}, true},
      {"501", Answer::raw(501, ""), "rpc: <url> - 501 Not Implemented", {}, false},
      {"600", Answer::raw(600, ""), "rpc: <url> - 600 ", {}, false},
      {"404 html", Answer::raw(404, "<html/>", "text/html; charset=utf-8"),
       R"(rpc: bad content type (content-type="text/html" url="<url>" status=404))"},
      {"no content type", Answer::raw(200, R"({"jsonrpc":"2.0","result":1})", ""),
       R"(rpc: bad content type (content-type="" url="<url>" status=200))"},
      {"version", Answer::raw(200, R"({"jsonrpc":"1.0","result":1,"id":"1"})"),
       R"(rpc: jsonrpc version mismatch (server="1.0" client="2.0"))"},
      {"no version", Answer::raw(200, R"({"result":1,"id":"1"})"),
       R"(rpc: jsonrpc version mismatch (server="" client="2.0"))"},
      {"not json", Answer::raw(200, "<html>"), "decoding response: "},
      {"error of another kind", Answer::raw(200, R"({"jsonrpc":"2.0","error":5,"id":"1"})"), "decoding response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpc2Server svc;
    svc.onHandler("Svc.Get", [a = c.answer](const fakes::Request&) { return a; });
    // An endpoint with credentials: messages name it with the password hidden.
    const std::string tail = svc.url().substr(std::string("http://").size());
    Client client(ClientConfig{.URL = "http://ops:s3cret@" + tail});
    json result;
    auto r = client.call(kCtx, "Svc.Get", json(), result);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos) << r.error().message;
    std::string want = c.want;
    if (auto at = want.find("<url>"); at != std::string::npos) want.replace(at, 5, "http://ops:xxxxx@" + tail);
    if (want.ends_with(": ")) {
      EXPECT_TRUE(r.error().message.starts_with(want)) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, want);
    }
    EXPECT_EQ(r.error().rpc, c.wantRPC);
    EXPECT_EQ(r.error().temporary(), c.wantTemporary);
  }
}

TEST(Rpc2ClientTest, TransportFailures) {
  // Nothing listens on port 9 of loopback.
  Client refused(ClientConfig{.URL = "http://127.0.0.1:9/rpc"});
  auto r = refused.callRaw(kCtx, "Svc.Get", "null");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("sending request: ")) << r.error().message;

  // The context's deadline bounds a slow service.
  fakes::JsonRpc2Server svc;
  svc.onHandler("Svc.Get", [](const fakes::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return Answer::result(1);
  });
  Client slow(ClientConfig{.URL = svc.url()});
  r = slow.callRaw(Context::withTimeout(std::chrono::milliseconds(100)), "Svc.Get", "null");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("sending request: ")) << r.error().message;
  EXPECT_FALSE(r.error().temporary());
}

TEST(Rpc2ClientTest, VersionSilencedAndExactNumbers) {
  fakes::JsonRpc2Server svc;
  svc.onRaw("Svc.Get", 200, R"({"jsonrpc":"1.0","result":{"f":0.10000000000000000555,"i":12345678901234567890},"id":"1"})");
  Client silenced(ClientConfig{.URL = svc.url(), .SilenceVersionError = true});
  auto plain = silenced.callRaw(kCtx, "Svc.Get", "null");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE((*plain)["f"].is_number_float());

  Client exact(ClientConfig{.URL = svc.url(), .SilenceVersionError = true, .UseNumber = true});
  std::map<std::string, std::string> numbers;
  auto r = exact.call(kCtx, "Svc.Get", json(), numbers);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(numbers["f"], "0.10000000000000000555");
  EXPECT_EQ(numbers["i"], "12345678901234567890");
}

TEST(Rpc2ClientTest, Ping) {
  fakes::JsonRpc2Server svc;
  svc.onResult("rpc.Ping", "PONG").onResult("rpc.Ping", "PANG");
  Client client(ClientConfig{.URL = svc.url()});
  ASSERT_TRUE(client.ping(kCtx));
  EXPECT_EQ(svc.requests("rpc.Ping").at(0).params, nullptr);
  auto r = client.ping(kCtx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(expected "PONG" received "PANG")");

  Client down(ClientConfig{.URL = "http://ops:s3cret@127.0.0.1:9/rpc"});
  r = down.ping(kCtx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(R"(pinging "http://ops:xxxxx@127.0.0.1:9/rpc": sending request: )"))
      << r.error().message;
  EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos) << r.error().message;
}

TEST(Rpc2ClientTest, QuoteAndStatusText) {
  EXPECT_EQ(quote("a\"b\\c\n\t\x01\x7f"), R"("a\"b\\c\n\t\x01\x7f")");
  EXPECT_EQ(quote("é ✔"), "\"é ✔\"");
  EXPECT_EQ(quote("\xff"), R"("\xff")");
  EXPECT_EQ(statusText(418), "I'm a teapot");
  EXPECT_EQ(statusText(599), "");
}

}  // namespace
}  // namespace qx::rpc
