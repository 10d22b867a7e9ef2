// DynamoDB: attribute values decoded to plain values, and GetItem against
// the loopback fake (request, missing item, error answers).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aws/dynamodb.h"
#include "fakes/aws_server.h"
#include "test_env.h"

namespace qx::aws {
namespace {

using namespace qx::aws::test;
using fakes::AwsAnswer;
using fakes::AwsServer;
using nlohmann::json;
using Kind = PlainValue::Kind;

// A plain value as JSON for comparison: bytes as {"bytes": text}, numbers
// as {"n": double, "text": digits, "exact": bool}.
json show(const PlainValue& v) {
  switch (v.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return v.boolean;
    case Kind::Number: return {{"n", v.number}, {"text", v.text}, {"exact", v.exact}};
    case Kind::String: return v.text;
    case Kind::Bytes: return {{"bytes", v.text}};
    case Kind::List: {
      json out = json::array();
      for (const auto& e : v.list) out.push_back(show(e));
      return out;
    }
    case Kind::Map: {
      json out = json::object();
      for (const auto& [k, e] : v.map) out[k] = show(e);
      return out;
    }
  }
  return "?";
}

json num(double d, const std::string& text, bool exact = true) { return {{"n", d}, {"text", text}, {"exact", exact}}; }

TEST(DynamoDBDecode, EveryAttributeType) {
  struct Case {
    const char* attribute;
    json want;
  };
  const std::vector<Case> cases = {
      {R"({"S": "héllo <&>"})", "héllo <&>"},
      {R"({"S": ""})", ""},
      {R"({"N": "42"})", num(42, "42")},
      {R"({"N": "-1.50"})", num(-1.5, "-1.5")},
      {R"({"N": "1E+2"})", num(100, "100")},
      {R"({"N": "0.1"})", num(0.1, "0.1")},
      {R"({"N": "-0"})", num(-0.0, "0")},
      // Beyond what a double holds: every stored digit is kept.
      {R"({"N": "9007199254740993"})", num(9007199254740992.0, "9007199254740993", false)},
      {R"({"N": "0.12345678901234567890123456789"})",
       num(0.12345678901234568, "0.12345678901234567890123456789", false)},
      {R"({"N": "1.2345678901234567890123456789E+120"})",
       num(1.2345678901234568e120, "1.2345678901234567890123456789e+120", false)},
      {R"({"B": "AP8KaGk="})", {{"bytes", std::string("\x00\xff\nhi", 5)}}},
      {R"({"BOOL": false})", false},
      {R"({"NULL": true})", nullptr},
      {R"({"L": [{"S": "a"}, {"N": "1"}, {"NULL": true}, {"L": []}]})", json::array({"a", num(1, "1"), nullptr, json::array()})},
      {R"({"M": {"b": {"BOOL": true}, "a": {"M": {}}}})", {{"a", json::object()}, {"b", true}}},
      {R"({"SS": ["x", "y"]})", json::array({"x", "y"})},
      {R"({"NS": ["1", "2.5"]})", json::array({num(1, "1"), num(2.5, "2.5")})},
      {R"({"BS": ["YQ==", ""]})", json::array({{{"bytes", "a"}}, {{"bytes", ""}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    auto v = decodeAttribute(json::parse(c.attribute));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(show(*v), c.want);
  }
}

TEST(DynamoDBDecode, EveryTypeNestedTenDeep) {
  json leaf = {{"s", {{"S", "x"}}}, {"n", {{"N", "7"}}}, {"b", {{"B", "eA=="}}}, {"t", {{"BOOL", true}}},
               {"z", {{"NULL", true}}}, {"ss", {{"SS", {"a"}}}}, {"ns", {{"NS", {"1"}}}}, {"bs", {{"BS", {"eA=="}}}}};
  json attr = {{"M", leaf}};
  for (int i = 0; i < 9; ++i) attr = {{"L", json::array({{{"M", {{"in", attr}}}}})}};
  auto item = decodeItem({{"deep", attr}});
  ASSERT_TRUE(item) << item.error().message;
  const PlainValue* v = &item->at("deep");
  for (int i = 0; i < 9; ++i) v = &v->list.at(0).map.at("in");
  EXPECT_EQ(show(*v), json({{"s", "x"}, {"n", num(7, "7")}, {"b", {{"bytes", "x"}}}, {"t", true}, {"z", nullptr},
                            {"ss", {"a"}}, {"ns", {num(1, "1")}}, {"bs", {{{"bytes", "x"}}}}}));
}

TEST(DynamoDBDecode, MalformedValuesAreErrors) {
  json tooDeep = {{"S", "x"}};
  for (int i = 0; i < kMaxAttributeDepth + 1; ++i) tooDeep = {{"L", json::array({tooDeep})}};
  struct Case {
    const char* name;
    json attribute;
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"not a typed value", json(5), "SerializationError: attribute value is not a typed value"},
      {"two types", {{"S", "a"}, {"N", "1"}}, "SerializationError: attribute value is not a typed value"},
      {"unknown type", {{"X", 1}}, "SerializationError: unknown attribute type \"X\""},
      {"number not a text", {{"N", 1}}, "SerializationError: number attribute is not a text"},
      {"number garbage", {{"N", "12abc"}}, "SerializationError: invalid number \"12abc\""},
      {"number hex", {{"N", "0x10"}}, "SerializationError: invalid number \"0x10\""},
      {"number infinite", {{"N", "inf"}}, "SerializationError: invalid number \"inf\""},
      {"number too large", {{"N", "1e999"}}, "SerializationError: number out of range \"1e999\""},
      {"binary not base64", {{"B", "@@@"}}, "SerializationError: binary attribute is not base64"},
      {"bool as text", {{"BOOL", "true"}}, "SerializationError: BOOL attribute is not a boolean"},
      {"set member of another type", {{"SS", {"a", 1}}}, "SerializationError: string attribute is not a text"},
      {"list not a list", {{"L", {{"a", 1}}}}, "SerializationError: L attribute is not a list"},
      {"map not an object", {{"M", json::array()}}, "SerializationError: map attribute is not an object"},
      {"nested too deep", tooDeep, "SerializationError: attribute values nested deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = decodeAttribute(c.attribute);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, c.wantError);
  }
}

// Every event of a walk, written down in order.
class Recorder : public PlainVisitor {
 public:
  std::string log;
  void scalar(const PlainValue& v) override {
    log += show(v).dump(-1, ' ', false, json::error_handler_t::replace) + " ";
    if (v.kind == Kind::Bytes) log += json(v.text.size()).dump() + " ";
  }
  void beginList(bool empty) override { log += empty ? "[] " : "[ "; }
  void endList() override { log += "] "; }
  void beginMap(bool empty) override { log += empty ? "{} " : "{ "; }
  void key(std::string_view name) override { log += json(name).dump() + ": "; }
  void endMap() override { log += "} "; }
};

// The walk straight from an answer's text must be the walk over what the
// answer decodes to; any answer it does not take must be one that decoding
// refuses or finds empty, or one of the rare forms left to the document.
TEST(DynamoDBWalk, AnswerTextWalksAsItsDecodedItem) {
  struct Case {
    std::string name;
    std::string answer;
    bool direct;
  };
  // A text nested in lists, at depth levels + 1 when it is an item's member.
  const auto nested = [](int levels) {
    std::string s = R"({"S":"x"})";
    for (int i = 0; i < levels; ++i) s = R"({"L":[)" + s + "]}";
    return s;
  };
  const Case cases[] = {
      {"every type, members out of order",
       R"({"ConsumedCapacity":{"x":[1]},"Item":{"z":{"N":"1E+2"},"a":{"S":"x\u0026"},"m":{"M":{"b":{"BOOL":true},)"
       R"("a":{"NULL":true}}},"l":{"L":[{"SS":["p","q"]},{"NS":["1","2.50"]},{"BS":["AP8="]},{"L":[]},{"M":{}}]},)"
       R"("b":{"B":"AP8="},"big":{"N":"9007199254740993"}}})",
       true},
      {"names sorted by bytes", R"({"Item":{"é":{"N":"1"},"Z":{"N":"2"},"a":{"N":"3"}}})", true},
      {"nested as deep as allowed", R"({"Item":{"d":)" + nested(kMaxAttributeDepth - 1) + "}}", true},
      {"nested too deep", R"({"Item":{"d":)" + nested(kMaxAttributeDepth) + "}}", false},
      {"no item", R"({"x":1})", false},
      {"empty item", R"({"Item":{}})", false},
      {"null item", R"({"Item":null})", false},
      {"item not an object", R"({"Item":[1]})", false},
      {"name given twice", R"({"Item":{"a":{"N":"1"},"a":{"N":"2"}}})", false},
      {"type given twice", R"({"Item":{"a":{"N":"1","N":"2"}}})", false},
      {"two types", R"({"Item":{"a":{"S":"1","N":"2"}}})", false},
      {"bad number", R"({"Item":{"a":{"N":"12abc"}}})", false},
      {"number out of range", R"({"Item":{"a":{"N":"1e999"}}})", false},
      {"bad base64", R"({"Item":{"a":{"B":"@@@"}}})", false},
      {"unknown type", R"({"Item":{"a":{"X":1}}})", false},
      {"set of another type", R"({"Item":{"a":{"SS":["a",1]}}})", false},
      {"not JSON", R"({"Item":{"a":{"S":"x"}})", false},
      {"text after the answer", R"({"Item":{"a":{"S":"x"}}} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder direct;
    const bool walked = walkItemAnswer(c.answer, direct);
    EXPECT_EQ(walked, c.direct);
    auto doc = json::parse(c.answer, nullptr, false);
    if (!walked) continue;
    ASSERT_FALSE(doc.is_discarded());
    auto item = decodeItem(doc["Item"]);
    ASSERT_TRUE(item) << item.error().message;
    Recorder reference;
    walkItem(*item, reference);
    EXPECT_EQ(direct.log, reference.log);
  }
}

TEST(DynamoDB, GetItemRequestAndAnswers) {
  struct Case {
    const char* name;
    AwsAnswer answer;
    json wantItem;          // when no error
    std::string wantError;  // empty: success
  };
  const std::vector<Case> cases = {
      {"item", AwsAnswer::json(R"({"Item":{"id":{"S":"k"},"n":{"N":"1"}}})"), {{"id", {{"S", "k"}}}, {"n", {{"N", "1"}}}}, ""},
      {"no item", AwsAnswer::json("{}"), json::object(), ""},
      {"missing table",
       AwsAnswer::jsonError(400, "com.amazonaws.dynamodb.v20120810#ResourceNotFoundException",
                            "Requested resource not found"),
       nullptr, "ResourceNotFoundException: Requested resource not found\n\tstatus code: 400, request id: req-1"},
      {"garbage with success", AwsAnswer{200, "\x01garbage{", "application/x-amz-json-1.0", {}}, nullptr,
       "SerializationError: failed decoding JSON response"},
      {"item of the wrong type", AwsAnswer::json(R"({"Item":[1]})"), nullptr,
       "SerializationError: failed decoding JSON response"},
      {"HTML refusal", AwsAnswer{403, "<html><body>Forbidden</body></html>", "text/html", {}}, nullptr,
       "UnknownError: unable to read the service's error answer\n\tstatus code: 403, request id: req-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AwsServer fake;
    fake.requireSignature(kKeyId);
    fake.on("GetItem", c.answer);
    SleepLog sleeps;
    json key = {{"__telvane_internal_id", {{"S", "p::s::c::6869"}}}};
    auto item = DynamoDB(fakeSession(fake.url(), sleeps)).getItem("objects", key);

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-amz-json-1.0");
    EXPECT_EQ(requests[0].header("X-Amz-Target"), "DynamoDB_20120810.GetItem");
    EXPECT_TRUE(requests[0].header("Authorization").find("/us-east-1/dynamodb/aws4_request, ") != std::string::npos)
        << requests[0].header("Authorization");
    EXPECT_EQ(json::parse(requests[0].body), json({{"TableName", "objects"}, {"Key", key}}));
    if (c.wantError.empty()) {
      ASSERT_TRUE(item) << item.error().message;
      EXPECT_EQ(*item, c.wantItem);
    } else {
      // The JSON reader may add what it tripped over after the message.
      ASSERT_FALSE(item);
      EXPECT_TRUE(item.error().message.starts_with(c.wantError)) << item.error().message;
    }
  }
}

TEST(DynamoDB, ServerErrorsAreRetriedAndEndpointOverrideWins) {
  AwsServer fake;
  fake.on("GetItem", {AwsAnswer{502, "<html>Bad Gateway</html>", "text/html", {}}, AwsAnswer::json("{}")});
  SleepLog sleeps;
  Session session = fakeSession("http://127.0.0.1:9", sleeps, {{"AWS_ENDPOINT_URL_DYNAMODB", fake.url()}});
  auto item = DynamoDB(session).getItem("objects", json::object());
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(sleeps.delays->size(), 1u);
}

}  // namespace
}  // namespace qx::aws
