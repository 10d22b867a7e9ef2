/*
 * Checks that parseFirstStreaming hands each element of the top-level list under the given key to
 * a callback and returns the rest of the document with that list left empty. It also checks that
 * its failures match parseFirst.
 */
#include "wire/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/json.h"

namespace qx::wire {
namespace {

using nlohmann::json;

TEST(StreamingParse, HandsOverTheListElementsOneByOne) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> wantElements;
    std::string wantRest;  // the document without the streamed elements
  };
  const Case cases[] = {
      {"objects and scalars",
       R"({"id":7,"result":[{"a":[1,{"b":2}]},3,"x",null,[4]],"error":null})",
       {R"({"a":[1,{"b":2}]})", "3", R"("x")", "null", "[4]"},
       R"({"error":null,"id":7,"result":[]})"},
      {"key in another case", R"({"Result":[{"k":1}],"id":1})", {R"({"k":1})"}, R"({"Result":[],"id":1})"},
      {"not a list", R"({"result":{"k":[1]},"other":[1]})", {}, R"({"other":[1],"result":{"k":[1]}})"},
      {"nested key of that name", R"({"x":{"result":[1]},"result":null})", {}, R"({"result":null,"x":{"result":[1]}})"},
      {"empty list", R"({"result":[]})", {}, R"({"result":[]})"},
      {"trailing text ignored", R"({"result":[1]} trailing)", {"1"}, R"({"result":[]})"},
      {"invalid UTF-8 replaced", "{\"result\":[\"a\xff\"]}", {"\"a\xef\xbf\xbd\""}, R"({"result":[]})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // Each element is dumped as it arrives, so the order in got is the order in the list.
    auto rest = parseFirstStreaming(c.text, "result", [&](json&& v) { got.push_back(dump(v)); });
    ASSERT_TRUE(rest) << c.name << ": " << rest.error().message;
    EXPECT_EQ(got, c.wantElements) << c.name;
    // Both sides pass through parse and dump, so key order and spacing in wantRest do not matter.
    EXPECT_EQ(dump(*rest), dump(json::parse(c.wantRest))) << c.name;
  }
}

TEST(StreamingParse, FailsLikeThePlainReader) {
  // Nesting kMaxDepth+1 lists inside the streamed list passes the depth limit, so the limit must
  // also hold inside streamed elements.
  const std::string deep = "{\"result\":[" + std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']') + "]}";
  // A syntax error inside the list, a missing closing brace, and the over-deep nesting.
  for (const std::string& text : {std::string(R"({"result":[1,}})"), std::string("{\"result\":[1]"), deep}) {
    auto streamed = parseFirstStreaming(text, "result", [](json&&) {});
    auto plain = parseFirst(text);
    ASSERT_FALSE(streamed) << text.substr(0, 40);
    ASSERT_FALSE(plain);
    EXPECT_EQ(streamed.error().message, plain.error().message);
  }
}

}  // namespace
}  // namespace qx::wire
