// callEachFor (many calls from one thread) against call made one at a time:
// the same request bytes, the same results and the same error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "clients/jsonrpc/call.h"
#include "fakes/jsonrpc_server.h"

namespace qx::jsonrpc {
namespace {

using fakes::Answer;
using nlohmann::json;

// Every call of each's calls, by index: its result as text or its error.
std::map<size_t, std::string> each(const Client& client, const std::string& method, const std::vector<json>& params,
                                   size_t maxInFlight = 100) {
  std::map<size_t, std::string> got;
  http::EachOptions options;
  options.maxInFlight = maxInFlight;
  const size_t sent = client.callEachFor<json>(
      method, params.size(), [&](size_t i, std::string& body) { body += params[i].dump(); },
      [&](size_t i, Result<json> r) {
        EXPECT_FALSE(got.contains(i)) << i;
        got[i] = r ? "result " + r->dump() : "error " + r.error().message;
      },
      [&](size_t i) { ADD_FAILURE() << "abandoned " << i; }, options);
  EXPECT_EQ(sent, params.size());
  return got;
}

std::string one(const Client& client, const std::string& method, const json& params) {
  auto r = client.callRaw(method, params.dump());
  return r ? "result " + r->dump() : "error " + r.error().message;
}

TEST(JsonRpcCallEach, AnswersAndErrorsAsCallGivesThem) {
  const std::vector<Answer> answers = {
      Answer::result({{"name", "n"}, {"count", 3}}),
      Answer::raw(200, R"({"result":{"name":"x"},"error":"boom"})"),
      Answer::error({{"code", 1}}),
      Answer::nullResult(),
      Answer::raw(502, "<html>bad gateway</html>", "text/html"),
      Answer::raw(500, R"({"error":"db down"})"),
      Answer::raw(200, R"({"result":1,"id":"abc"})"),
      Answer::raw(200, "<html>"),
      Answer::raw(200, R"({"result":"big)" + std::string(2 << 20, 'x') + R"("})"),
  };
  fakes::JsonRpcServer svc;
  svc.onHandler("Svc.Each", [&](const fakes::Request& r) { return answers.at(r.params["case"].get<size_t>()); });
  const Client client(svc.url());
  std::vector<json> params;
  for (size_t i = 0; i < answers.size(); ++i) params.push_back({{"case", i}});
  // Several rounds over fewer slots than calls, so handles are reused.
  std::vector<json> many;
  for (int round = 0; round < 5; ++round) many.insert(many.end(), params.begin(), params.end());
  const auto got = each(client, "Svc.Each", many, 3);
  ASSERT_EQ(got.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(got.at(i), one(client, "Svc.Each", many[i])) << i;

  // The very bytes call sends, but for the id; the same headers.
  // (callEachFor's requests arrive in any order; call's came after them, in order.)
  const auto log = svc.requests("Svc.Each");
  ASSERT_EQ(log.size(), 2 * many.size());
  const auto& byCall = log.at(many.size() + 1);
  ASSERT_EQ(byCall.params["case"], 1);
  const auto byEach = std::find_if(log.begin(), log.begin() + static_cast<long>(many.size()),
                                   [](const fakes::Request& r) { return r.params["case"] == 1; });
  const std::regex id(R"("id":\d+\})");
  EXPECT_EQ(std::regex_replace(byEach->body, id, ""), std::regex_replace(byCall.body, id, ""));
  EXPECT_NE(byEach->id, byCall.id);
  for (const char* h : {"Content-Type", "Accept", "Accept-Charset", "User-Agent", "Expect"})
    EXPECT_EQ(byEach->header(h), byCall.header(h)) << h;

  // The body limit holds as it does for call.
  http::ClientOptions capped;
  capped.maxBodyBytes = 1 << 20;
  const Client small(svc.url(), capped);
  const auto over = each(small, "Svc.Each", {params.back(), params.front()});
  EXPECT_EQ(over.at(0), "error Post \"" + svc.url() + "\": answer body larger than 1 MiB");
  EXPECT_EQ(over.at(0), one(small, "Svc.Each", params.back()));
  EXPECT_EQ(over.at(1), one(small, "Svc.Each", params.front()));
}

TEST(JsonRpcCallEach, TransportFailuresReadAsCallsDo) {
  std::string closedURL;
  {
    fakes::JsonRpcServer gone;
    closedURL = gone.url();
  }
  const auto refused = each(Client(closedURL), "Svc.Get", {json::object(), json::object()});
  for (const auto& [i, text] : refused)
    EXPECT_TRUE(text.starts_with("error Post \"" + closedURL + "\": ")) << text;

  // A service that never answers: the exchange time-out ends each call.
  fakes::JsonRpcServer svc;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  svc.onHandler("Svc.Hang", [released](const fakes::Request&) {
    released.wait();
    return Answer::nullResult();
  });
  http::ClientOptions options;
  options.totalTimeout = std::chrono::milliseconds(200);
  const auto hung = each(Client(svc.url(), options), "Svc.Hang", {json::object(), json::object()});
  release.set_value();
  ASSERT_EQ(hung.size(), 2u);
  for (const auto& [i, text] : hung)
    EXPECT_TRUE(text.starts_with("error Post \"" + svc.url() + "\": ") && text.find("imed out") != std::string::npos)
        << text;
}

}  // namespace
}  // namespace qx::jsonrpc
