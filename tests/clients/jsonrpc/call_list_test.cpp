#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/jsonrpc/client.h"
#include "fakes/jsonrpc_server.h"

namespace qx::jsonrpc {
namespace {

using nlohmann::json;

struct Item {
  std::string Name;
  int64_t N = 0;
  static constexpr auto wireFields() {
    using namespace wire;
    return std::make_tuple(field("name", &Item::Name), field("n", &Item::N));
  }
};

TEST(JsonRpcCallList, DecodesListsAsCallDoesWithTheSameErrors) {
  struct Case {
    std::string name;
    std::string body;  // the whole answer
    std::vector<std::string> wantNames;
    std::string wantError;
  };
  const Case cases[] = {
      {"list", R"({"id":1,"error":null,"result":[{"name":"a","n":1},{"NAME":"b"}]})", {"a", "b"}, ""},
      {"error wins over a result", R"({"id":1,"result":[{"name":"a"}],"error":"boom"})", {}, "boom"},
      {"null result", R"({"id":1,"result":null,"error":null})", {}, "result is null"},
      {"bad element", R"({"id":1,"result":[{"name":"a"},{"n":"x"}],"error":null})", {},
       "json: cannot unmarshal string into field n of type int64"},
      {"not a list", R"({"id":1,"result":{"name":"a"},"error":null})", {},
       "json: cannot unmarshal object into value of type array"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.onRaw("Svc.List", 200, c.body);
    Client client(svc.url());
    std::vector<Item> streamed, whole;
    auto got = client.callList("Svc.List", Item{}, streamed);
    auto want = client.call("Svc.List", Item{}, whole);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      std::vector<std::string> names;
      for (const auto& i : streamed) names.push_back(i.Name);
      EXPECT_EQ(names, c.wantNames) << c.name;
      ASSERT_TRUE(want);
      EXPECT_EQ(whole.size(), streamed.size()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.wantError) << c.name;
      ASSERT_FALSE(want) << c.name;
      EXPECT_EQ(want.error().message, got.error().message) << c.name;
    }
  }
}

// Answers read straight from their text must come out as their documents
// do: the same records, or the same error in the same order of precedence.
TEST(JsonRpcAnswers, DirectReadingAgreesWithTheDocument) {
  const std::string answers[] = {
      R"({"id":1,"error":null,"result":[{"name":"a","n":1},{"NAME":"b"}]})",
      R"({"ID":1,"Result":[{"name":"a"}],"ERROR":null,"other":{"x":[1]}})",
      R"({"id":1,"result":[{"name":"a"}],"error":"boom"})",
      R"({"id":1,"result":[{"n":"x"}],"error":{"code":1}})",
      R"({"id":1,"result":null,"error":null})",
      R"({"id":1,"error":null})",
      R"({"id":-1,"result":[],"error":null})",
      R"({"id":"1","result":[],"error":null})",
      R"({"id":1,"result":[{"name":"a"}],"Result":[{"name":"b"}]})",
      R"({"id":1,"result":[{"name":"a"},{"n":"x"}],"error":null})",
      R"({"id":1,"result":[{"name":"a"},{"n":1.5}]})",
      R"({"id":1,"result":{"name":"a"},"error":null})",
      R"({"id":1,"result":[{"name":"a"}]} trailing text)",
      R"({"id":1,"result":[{"name":"a"}],})",
      R"([{"result":[]}])",
      R"(null)",
      "",
  };
  for (const auto& body : answers) {
    std::vector<Item> direct, document;
    auto a = Client::decodeListAnswer(body, direct);
    auto b = Client::decodeListAnswerDocument(body, document);
    ASSERT_EQ(a.has_value(), b.has_value()) << body;
    if (!a) {
      EXPECT_EQ(a.error().message, b.error().message) << body;
    } else {
      EXPECT_EQ(wire::encode(direct), wire::encode(document)) << body;
    }
    Item one{"kept", 7}, oneDocument{"kept", 7};
    auto c = Client::decodeAnswer(body, one);
    auto d = Client::decodeAnswerDocument(body, oneDocument);
    ASSERT_EQ(c.has_value(), d.has_value()) << body;
    if (!c) {
      EXPECT_EQ(c.error().message, d.error().message) << body;
    } else {
      EXPECT_EQ(wire::encode(one), wire::encode(oneDocument)) << body;
    }
  }
}

}  // namespace
}  // namespace qx::jsonrpc
