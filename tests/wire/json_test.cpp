/*
 * Tests the JSON helpers. quote and dump write strings and documents with fixed escaping and
 * number layout, for a machine by default or with Audience::Person. parse and parseFirst read text
 * into documents and turn failures into plain messages. xmlTooDeep checks element nesting against
 * the kMaxDepth limit that the JSON parser also enforces. Cases compare exact output bytes, so any
 * change to escaping, number layout or member order shows up here.
 */
#include "wire/json.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qx::wire {
namespace {

using nlohmann::ordered_json;

TEST(JsonWriterTest, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x1f\b\f", 5), R"("\u0000\u0001\u001f\u0008\u000c")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
      // Bytes that are not UTF-8: each becomes one replacement character.
      {"a\xff" "b", R"("a\ufffdb")"},
      {"end\xc3", R"("end\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xe2\x82" "x", R"("\ufffd\ufffdx")"},
  };
  // The same string is checked through quote and again as an object key through dump.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(quote(c.in), c.out);
    // Keys are written by the same rules.
    ordered_json obj = ordered_json::object();
    obj[c.in] = 1;
    EXPECT_EQ(dump(obj), std::string("{") + c.out + ":1}");
  }
}

TEST(JsonWriterTest, WrittenForAPersonC1ControlsAreEscapedToo) {
  // U+0080, U+0085 (NEL), U+009B (CSI), U+009F; U+00A0 and U+0100 are not
  // controls. Invalid bytes and the other escapes stay as for a machine.
  const std::string in = "a\xc2\x80\xc2\x85\xc2\x9b" "2J\xc2\x9f|\xc2\xa0\xc4\x80|\x1b<\xc2";
  // For a Person the C1 range U+0080 to U+009F is escaped as well, while U+00A0 and U+0100 just
  // outside it stay raw. ESC, < and the lone trailing \xc2 are handled the same for both
  // audiences.
  EXPECT_EQ(quote(in, Audience::Person), R"("a\u0080\u0085\u009b2J\u009f|)" "\xc2\xa0\xc4\x80" R"(|\u001b\u003c\ufffd")");
  // For a machine the bytes stay as they are.
  EXPECT_EQ(quote(in), "\"a\xc2\x80\xc2\x85\xc2\x9b" "2J\xc2\x9f|\xc2\xa0\xc4\x80|\\u001b\\u003c\\ufffd\"");

  // Keys and nested values alike, in both layouts, and the value reads back
  // the same.
  ordered_json v = {{"k\xc2\x9b", {"v\xc2\x85", {{"x", "\xc2\x9b"}}}}};
  EXPECT_EQ(dump(v, -1, Audience::Person), R"({"k\u009b":["v\u0085",{"x":"\u009b"}]})");
  const std::string indented = dump(v, 2, Audience::Person);
  // The indented Person output must hold neither raw C1 pair, and parsing it must give back v.
  EXPECT_EQ(indented.find("\xc2\x9b"), std::string::npos) << indented;
  EXPECT_EQ(indented.find("\xc2\x85"), std::string::npos) << indented;
  auto back = parse(indented);
  ASSERT_TRUE(back);
  EXPECT_EQ(dump(*back), dump(v));
}

TEST(JsonWriterTest, Numbers) {
  struct Case {
    ordered_json in;
    const char* out;
  };
  // Integers print exactly across the full int64 and uint64 ranges, including 9007199254740993,
  // which a double cannot hold. Doubles drop trailing zeros, so 1.0 prints as 1 and -0.0 as -0.
  // They stay plain up to 1e20 and down to 0.000001, and switch to exponent form at 1e21 and 1e-7.
  // NaN and infinity become null.
  const Case cases[] = {
      {0, "0"},
      {-1, "-1"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {9007199254740993ULL, "9007199254740993"},
      {1.5, "1.5"},
      {1.0, "1"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {3.14159e-10, "3.14159e-10"},
      {5e-324, "5e-324"},
      {-2.5e-8, "-2.5e-8"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(dump(c.in), c.out);
  }
}

TEST(JsonWriterTest, CompactAndIndentedLayouts) {
  const ordered_json doc = ordered_json::parse(R"({"b":[1,{"c":null}],"a":true,"e":{},"f":[],"s":"x"})");
  EXPECT_EQ(dump(doc), R"({"b":[1,{"c":null}],"a":true,"e":{},"f":[],"s":"x"})");
  EXPECT_EQ(dump(doc, 2), R"({
  "b": [
    1,
    {
      "c": null
    }
  ],
  "a": true,
  "e": {},
  "f": [],
  "s": "x"
})");
  // Indent 0 still breaks lines but puts no spaces before members.
  EXPECT_EQ(dump(ordered_json::parse(R"({"a":[1]})"), 0), "{\n\"a\": [\n1\n]\n}");
  // The document model sorts members by key bytes.
  EXPECT_EQ(dump(nlohmann::json::parse(R"({"b":1,"B":2,"a":3,"\u00e9":4})")), "{\"B\":2,\"a\":3,\"b\":1,\"\xc3\xa9\":4}");
}

TEST(JsonParseTest, KeepsIntegersExactAndReportsErrors) {
  auto doc = parse(R"( {"big": 9007199254740993, "max": 18446744073709551615, "min": -9223372036854775808,
                        "f": 1.25, "s": "caf\u00e9"} )");
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ((*doc)["big"].get<uint64_t>(), 9007199254740993ULL);
  EXPECT_TRUE((*doc)["max"].is_number_unsigned());
  EXPECT_EQ((*doc)["max"].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ((*doc)["min"].get<int64_t>(), std::numeric_limits<int64_t>::min());
  // The member order shows that parse gives the sorted document model: keys come back sorted, not
  // in text order.
  EXPECT_EQ(dump(*doc), R"({"big":9007199254740993,"f":1.25,"max":18446744073709551615,"min":-9223372036854775808,)"
                        "\"s\":\"caf\xc3\xa9\"}");

  // Invalid UTF-8 inside a text is read as replacement characters.
  auto latin1 = parse("{\"name\":\"caf\xe9\"}");
  ASSERT_TRUE(latin1.has_value()) << latin1.error().message;
  EXPECT_EQ((*latin1)["name"], "caf\xef\xbf\xbd");

  // Exactly kMaxDepth nested arrays are accepted. The bad cases wrap one level more, and a million
  // open braces are reported as too deep rather than as unexpected end of input.
  std::string deepest(kMaxDepth, '[');
  deepest += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(deepest).has_value());

  struct Bad {
    std::string text;
    const char* contains;
  };
  const Bad bad[] = {
      {"", "unexpected end of input"},
      {"{\"a\":1", "unexpected end of input"},
      {"[1,]", "syntax error"},
      {"{'a':1}", "syntax error"},
      {"<html>502</html>", "syntax error"},
      {"{\"a\":1} x", "syntax error"},
      {"\"caf\xe9", "missing closing quote"},
      {"[" + deepest + "]", "exceeded max depth"},
      {std::string(1'000'000, '{'), "exceeded max depth"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text.substr(0, 40));
    auto r = parse(b.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(b.contains), std::string::npos) << r.error().message;
    // Messages must not carry the library's json.exception prefix.
    EXPECT_EQ(r.error().message.find("json.exception"), std::string::npos) << r.error().message;
  }
}

TEST(XmlDepthTest, CountsElementNestingOnly) {
  auto nested = [](size_t n, std::string_view open, std::string_view close) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += open;
    for (size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  // kMaxDepth nested elements pass and one more fails. 300000 opening tags with attributes and no
  // closing tags also count as too deep.
  EXPECT_FALSE(xmlTooDeep(nested(kMaxDepth, "<a>", "</a>")));
  EXPECT_TRUE(xmlTooDeep(nested(kMaxDepth + 1, "<a>", "</a>")));
  EXPECT_TRUE(xmlTooDeep(nested(300'000, "<a b=\"1\">", "")));  // never closed
  // Siblings, empty elements, comments, CDATA, declarations and a ">" inside
  // an attribute value do not add depth.
  std::string flat = "<?xml version=\"1.0\"?><!DOCTYPE r><r>";
  // Each pass adds a self-closing element whose attribute holds '>', a comment and CDATA that look
  // like tags, and a closed sibling, so the deepest level stays 2 however many passes run.
  for (size_t i = 0; i < 2 * kMaxDepth; ++i) flat += "<e k='a>b'/><!-- <c> --><![CDATA[<d>]]><f>x</f>";
  flat += "</r>";
  EXPECT_FALSE(xmlTooDeep(flat));
}

TEST(JsonParseTest, ParseFirstReadsOneDocumentLikeAStream) {
  // Only the first document is read, and the second and the trailing word are ignored. Empty or
  // cut-off input still fails.
  auto r = parseFirst("{\"a\":1}\n{\"b\":2} trailing");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(dump(*r), R"({"a":1})");
  EXPECT_FALSE(parseFirst("").has_value());
  EXPECT_FALSE(parseFirst("{\"a\":").has_value());
}

}  // namespace
}  // namespace qx::wire
