#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/jsonrpc/call.h"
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
    std::vector<Item> streamed, whole, each;
    auto got = Client::decodeListAnswer(c.body, streamed);
    auto want = client.call("Svc.List", Item{}, whole);
    auto gotEach = client.callListEach<Item, Item>("Svc.List", Item{}, [&](Item&& i) { each.push_back(std::move(i)); });
    ASSERT_EQ(gotEach.has_value(), got.has_value()) << c.name;
    if (gotEach) {
      EXPECT_EQ(wire::encode(each), wire::encode(streamed)) << c.name;
    } else {
      EXPECT_EQ(gotEach.error().message, got.error().message) << c.name;
    }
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

// An answer read as it arrives, cut into pieces of every size, must come out
// as its document does: the same records, or the same error, positions of
// syntax errors included, also when elements before the fault were read and
// dropped already.
void expectPiecesAgree(std::string_view body) {
  std::vector<Item> reference;
  auto want = Client::decodeListAnswerDocument(body, reference);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, body.size() + 1}) {
    std::vector<Item> got;
    ListAnswerReader<Item> reader(std::function<void(Item&&)>([&](Item&& i) { got.push_back(std::move(i)); }));
    for (size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
    auto r = reader.finish();
    ASSERT_EQ(r.has_value(), want.has_value()) << body << " in pieces of " << piece;
    if (r) {
      EXPECT_EQ(wire::encode(got), wire::encode(reference)) << body << " in pieces of " << piece;
    } else {
      EXPECT_EQ(r.error().message, want.error().message) << body << " in pieces of " << piece;
    }
  }
}

TEST(JsonRpcAnswers, ReadInPiecesAgreesWithTheDocument) {
  const std::string answers[] = {
      // Elements read and dropped, then a fault: a syntax error (its line and
      // column count the dropped text), a bad element, an error member.
      "{\"id\":1,\"result\":[{\"name\":\"a\"},\n {\"name\":\n\"b\"}, {\"name\":\"c\"} x]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"name\":\"b\"},]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"n\":\"x\"},{\"name\":\"c\"}],\"error\":null}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"name\":\"a\",\"NAME\":\"b\"},{\"name\":\"c\"}]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"}],\"error\":\"boom\"}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"}],\"Result\":[{\"name\":\"b\"}]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"}]",
      "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"name\":\"b",
      "{\"id\":1,\"result\":[{\"name\":\"a\xff\"},{\"name\":\"b\"}]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"name\":\"\\u00e9\\\"}\"}],\"error\":null} [",
      "{\"res\\u0075lt\":[{\"name\":\"a\"}],\"result\":[{\"name\":\"b\"}],\"id\":1}",
      "{\"id\":1,\"result\":[{\"name\":\"a\",\"n\":1},\"text\",{\"name\":\"b\"}]}",
      "{\"id\":1,\"result\":[{\"name\":\"a\",\"x\":[[{}]]},{\"name\":\"b\"}],\"error\":null}",
      "{\n  \"id\": 1,\n  \"result\": [\n    {\n      \"n\": 1,\n      \"name\": \"a\"\n    },\n    {}\n  x]\n}",
      "{\"id\":1,\"result\":[{\"x\":{\"y\":[1,-2.5e3]}}, {\"x\":[true]} ,]}",
  };
  for (const auto& body : answers) expectPiecesAgree(body);
  // Nesting counts as in the whole answer: an element nested as deep as its
  // place allows is read, one level deeper is refused as the document
  // refuses it.
  for (size_t brackets : {wire::kMaxDepth - 3, wire::kMaxDepth - 2}) {
    std::string deep = "{\"id\":1,\"result\":[{\"name\":\"a\"},{\"x\":";
    deep += std::string(brackets, '[') + std::string(brackets, ']') + "}]}";
    expectPiecesAgree(deep);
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
    expectPiecesAgree(body);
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
