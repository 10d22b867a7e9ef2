#include "clients/jsonrpc/call.h"

#include <charconv>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/jsonrpc_server.h"

namespace qx::jsonrpc {
namespace {

using fakes::Answer;
using nlohmann::json;

struct Named {
  std::string Name;
  int64_t Count = 0;
  static constexpr auto wireFields() {
    using namespace wire;
    return std::make_tuple(field("name", &Named::Name), field("count", &Named::Count, kOmitEmpty));
  }
};

TEST(JsonRpcClientTest, SendsTheEnvelopeWithParamsInAOneElementArray) {
  fakes::JsonRpcServer svc;
  svc.onResult("Svc.Get", {{"name", "n"}});
  Client client(svc.url());

  struct Case {
    std::string params;  // the params as the client wrote them
    std::function<Result<void>(Named&)> call;
  };
  const Case cases[] = {
      {R"({"name":"a\u003cb","count":3})",
       [&](Named& r) { return client.call("Svc.Get", Named{"a<b", 3}, r); }},
      {R"(["x","y"])", [&](Named& r) { return client.call("Svc.Get", std::vector<std::string>{"x", "y"}, r); }},
      {"null", [&](Named& r) { return client.call("Svc.Get", json(), r); }},
      {R"("text")", [&](Named& r) { return client.call("Svc.Get", std::string("text"), r); }},
  };
  std::set<std::string> ids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].params);
    Named result;
    auto r = cases[i].call(result);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(result.Name, "n");

    const fakes::Request req = svc.requests().at(i);
    const std::string prefix = R"({"method":"Svc.Get","params":[)" + cases[i].params + R"(],"id":)";
    ASSERT_TRUE(req.body.starts_with(prefix)) << req.body;
    ASSERT_TRUE(req.body.ends_with("}"));
    const std::string id = req.body.substr(prefix.size(), req.body.size() - prefix.size() - 1);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    EXPECT_TRUE(ec == std::errc{} && end == id.data() + id.size()) << id;
    EXPECT_LT(n, uint64_t{1} << 63);
    ids.insert(id);

    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_EQ(req.header("Accept-Charset"), "utf-8");
    EXPECT_FALSE(req.header("User-Agent").has_value());
  }
  EXPECT_EQ(ids.size(), std::size(cases));
  EXPECT_EQ(svc.requests().at(0).params, json::parse(R"({"name":"a<b","count":3})"));
}

TEST(JsonRpcClientTest, AnswersAndTheirErrors) {
  struct Case {
    Answer answer;
    std::string want;  // the error text, or the result written back
    bool ok = false;
    bool contains = false;
  };
  const std::string deep = R"({"result":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  const Case cases[] = {
      // Members in another case still fill their fields; unknown ones are ignored.
      {Answer::result({{"NAME", "n"}, {"extra", {1, 2}}, {"Count", 3}}), R"({"name":"n","count":3})", true},
      {Answer::raw(200, R"({"RESULT":{"name":"y"},"Error":null,"id":1})"), R"({"name":"y"})", true},
      {Answer::raw(200, R"({"result":{"name":"z"}} and then some)"), R"({"name":"z"})", true},
      // A method error wins over a result; texts come through unchanged.
      {Answer::raw(200, R"({"result":{"name":"x"},"error":"boom"})"), "boom"},
      {Answer::error("Task already running"), "Task already running"},
      {Answer::error({{"code", 1}, {"message", "bad <x>"}}), R"({"code":1,"message":"bad \u003cx\u003e"})"},
      {Answer::error(42), "42"},
      {Answer::nullResult(), "result is null"},
      {Answer::raw(200, R"({"result":null,"error":null,"id":1})"), "result is null"},
      {Answer::raw(200, "{}"), "result is null"},
      {Answer::raw(200, "null"), "result is null"},
      // HTTP error statuses.
      {Answer::raw(502, "<html><body>bad gateway</body></html>", "text/html"),
       "jsonrpc: received non json response, with status 502"},
      {Answer::raw(500, R"({"error":"db down"})"), "jsonrpc: db down"},
      {Answer::raw(500, R"({"Error":"db down"} trailing)"), "jsonrpc: db down"},
      {Answer::raw(404, "{}"), "jsonrpc: "},
      {Answer::raw(400, R"({"error":5})"), "jsonrpc: received non json response, with status 400"},
      {Answer::raw(503, ""), "jsonrpc: received non json response, with status 503"},
      // Answers that cannot be read.
      {Answer::raw(200, R"({"result":{"name":"y"},"id":"abc"})"),
       "json: cannot unmarshal string into field id of type uint64"},
      {Answer::raw(200, R"({"result":{"name":5}})"), "json: cannot unmarshal number 5 into field name of type string"},
      {Answer::raw(200, R"({"result":[1]})"), "json: cannot unmarshal array into value of type object"},
      {Answer::raw(200, "<html>"), "syntax error", false, true},
      {Answer::raw(200, R"({"result":{"name":"y")"), "unexpected end of input", false, true},
      {Answer::raw(200, ""), "unexpected end of input", false, true},
      {Answer::raw(200, deep), "exceeded max depth"},
  };
  fakes::JsonRpcServer svc;
  for (size_t i = 0; i < std::size(cases); ++i)
    svc.onHandler("Svc.M" + std::to_string(i), [a = cases[i].answer](const fakes::Request&) { return a; });
  Client client(svc.url());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.want);
    Named result;
    auto r = client.call("Svc.M" + std::to_string(i), Named{"q"}, result);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(wire::encode(result), c.want);
    } else if (c.contains) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message.find(c.want), std::string::npos) << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.want);
    }
  }
}

TEST(JsonRpcClientTest, CallRawReturnsTheResultValueExactly) {
  fakes::JsonRpcServer svc;
  svc.onRaw("Svc.Raw", 200, R"({"result":{"b":18446744073709551615,"a":9007199254740993},"error":null})");
  Client client(svc.url());
  auto r = client.callRaw("Svc.Raw", R"({"id":"w1"})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(wire::dump(*r), R"({"a":9007199254740993,"b":18446744073709551615})");
  EXPECT_EQ(svc.requests("Svc.Raw").at(0).params, json::parse(R"({"id":"w1"})"));
}

TEST(JsonRpcClientTest, TransportErrors) {
  std::string closedURL;
  {
    fakes::JsonRpcServer gone;
    closedURL = gone.url();
  }
  Named result;
  auto refused = Client(closedURL).call("Svc.Get", Named{}, result);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message.starts_with("Post \"" + closedURL + "\": ")) << refused.error().message;

  // A password in the address is not repeated in the error.
  const std::string withPassword = "http://ops:s3cr3t@" + closedURL.substr(7);
  auto redacted = Client(withPassword).call("Svc.Get", Named{}, result);
  ASSERT_FALSE(redacted.has_value());
  EXPECT_TRUE(redacted.error().message.starts_with("Post \"http://ops:xxxxx@" + closedURL.substr(7) + "\": "))
      << redacted.error().message;
  EXPECT_EQ(redacted.error().message.find("s3cr3t"), std::string::npos) << redacted.error().message;

  // A service that never answers: the exchange time-out ends the call.
  fakes::JsonRpcServer svc;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  svc.onHandler("Svc.Hang", [released](const fakes::Request&) {
    released.wait();
    return Answer::nullResult();
  });
  http::ClientOptions options;
  options.totalTimeout = std::chrono::milliseconds(200);
  auto hung = Client(svc.url(), options).call("Svc.Hang", Named{}, result);
  release.set_value();
  ASSERT_FALSE(hung.has_value());
  EXPECT_TRUE(hung.error().message.starts_with("Post \"" + svc.url() + "\": ")) << hung.error().message;
}

// A password in the address, percent-encoded there, is hidden in an
// error text in both spellings a service may echo.
TEST(JsonRpcClientTest, AnAddressPasswordIsHiddenInErrorsAsWrittenAndDecoded) {
  fakes::JsonRpcServer svc;
  svc.onRaw("Svc.Login", 401, R"j({"error":"bad login ops:Up/w@rd:Pr0be (Up%2Fw%40rd%3APr0be)"})j");
  svc.onError("Svc.Echo", "refused Up/w@rd:Pr0be");
  const Client client("http://ops:Up%2Fw%40rd%3APr0be@" + svc.url().substr(7));
  Named result;
  auto login = client.call("Svc.Login", Named{}, result);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, "jsonrpc: bad login ops:<REDACTED> (<REDACTED>)");
  auto echo = client.callRaw("Svc.Echo", "{}");
  ASSERT_FALSE(echo);
  EXPECT_EQ(echo.error().message, "refused <REDACTED>");
  // The typed call reads a method error on its own path: hidden there too.
  auto typed = client.call("Svc.Echo", Named{}, result);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message, "refused <REDACTED>");
}

TEST(JsonRpcClientTest, ManyThreadsShareOneClient) {
  fakes::JsonRpcServer svc;
  svc.onHandler("Svc.Echo", [](const fakes::Request& r) { return Answer::result(r.params); });
  const Client client(svc.url());
  constexpr int kThreads = 100, kCalls = 5;
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          const Named sent{"t" + std::to_string(t) + "-" + std::to_string(i), t * 100 + i + 1};
          Named got;
          auto r = client.call("Svc.Echo", sent, got);
          if (!r) {
            failures[t] = r.error().message;
          } else if (got.Name != sent.Name || got.Count != sent.Count) {
            failures[t] = "got " + wire::encode(got) + " for " + wire::encode(sent);
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(svc.callCount("Svc.Echo"), size_t{kThreads * kCalls});
  std::set<std::string> ids;
  for (const auto& r : svc.requests()) ids.insert(r.id.dump());
  EXPECT_EQ(ids.size(), size_t{kThreads * kCalls});
}

TEST(JsonRpcClientTest, LargeAnswers) {
  fakes::JsonRpcServer svc;
  std::string big(16 << 20, 'x');
  big[1000] = '<';
  big[big.size() - 1] = '"';
  svc.onResult("Svc.Big", big);
  svc.onRaw("Svc.BigError", 500, std::string(16 << 20, 'e'), "text/plain");
  Client client(svc.url());

  std::string got;
  auto r = client.call("Svc.Big", json(), got);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(got == big);

  auto e = client.call("Svc.BigError", json(), got);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "jsonrpc: received non json response, with status 500");

  // Answers above the size limit are refused, whatever their status.
  http::ClientOptions capped;
  capped.maxBodyBytes = 1 << 20;
  Client small(svc.url(), capped);
  for (const char* method : {"Svc.Big", "Svc.BigError"}) {
    auto over = small.call(method, json(), got);
    ASSERT_FALSE(over.has_value()) << method;
    EXPECT_EQ(over.error().message, "Post \"" + svc.url() + "\": answer body larger than 1 MiB") << method;
  }
}

}  // namespace
}  // namespace qx::jsonrpc
