#include "wire/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::csv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fieldsOf(const std::vector<Record>& records) {
  Rows out;
  for (const auto& r : records) out.push_back(r.fields);
  return out;
}

TEST(CSVReader, ReadsRecords) {
  struct Case {
    std::string name;
    std::string in;
    Rows want;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"crlf and empty lines", "\r\na,b\r\n\n\r\nc,d\r\n\n", {{"a", "b"}, {"c", "d"}}},
      {"empty fields", ",\n,\n", {{"", ""}, {"", ""}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"quoted specials", "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\n", {{"a,b", "say \"hi\"", "x\r\ny"}}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}},
      {"lone cr is data", "a\rb,c\n", {{"a\rb", "c"}}},
      {"empty quoted", "\"\",x\n", {{"", "x"}}},
      {"utf-8", "\xc3\xa9,\xe2\x9c\x94\n", {{"\xc3\xa9", "\xe2\x9c\x94"}}},
      // A lone CR opening a record is handed back after the look past it,
      // also when that look reached the end of input or refilled the buffer.
      {"lone cr at the end", "x\n\r", {{"x"}, {"\r"}}},
      {"lone cr at the buffer's end", std::string(4094, 'a') + "\n\rb\n", {{std::string(4094, 'a')}, {"\rb"}}},
  };
  for (const auto& c : cases) {
    auto got = ReadAll(c.in);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(fieldsOf(*got), c.want) << c.name;
  }
}

TEST(CSVReader, RecordsKnowTheirStartLine) {
  auto got = ReadAll("h\n\n\"multi\nline\"\nlast\n");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[1].line, 3);
  EXPECT_EQ((*got)[2].line, 5);
}

TEST(CSVReader, RefusesMalformedInput) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"bare quote", "a,b\nc,d\"e\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"stray after closing quote", "a,\"b\"x\n", "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"unterminated quote", "a,\"b\nc\n", "parse error on line 3, column 1: extraneous or missing \" in quoted-field"},
      {"too few fields", "a,b,c\nd,e\n", "record on line 2: wrong number of fields: 2 instead of 3"},
      {"too many fields", "a\n\nb,c\n", "record on line 3: wrong number of fields: 2 instead of 1"},
      {"nul byte", std::string("a,b\nc,x\0y\n", 10), "parse error on line 2, column 4: NUL byte in field"},
      {"invalid utf-8", "a,\xff\n", "parse error on line 1, column 3: invalid UTF-8 in field"},
      {"truncated utf-8", "a,\xc3\n", "parse error on line 1, column 4: invalid UTF-8 in field"},
      {"field too long", "a,\"" + std::string(kMaxFieldBytes + 1, 'x') + "\"\n",
       "parse error on line 1, column 65540: field longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    auto got = ReadAll(c.in);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
  }
}

TEST(CSVReader, StaysFailedAfterAnError) {
  std::istringstream in("a,b\nc\nd,e\n");
  Reader r(in);
  ASSERT_TRUE(r.next());
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.next());
}

TEST(CSVWriter, QuotesOnlyWhatNeedsIt) {
  std::string out;
  Writer w([&](std::string_view s) {
    out += s;
    return true;
  });
  const std::vector<std::string_view> fields = {"plain",  "",      "a,b",   "say \"hi\"",    "two\nlines", "cr\r",
                                                " lead",  "\ttab", "\xc2\xa0nbsp", "trail ",       "mid dle",    "cr lf\r\nin"};
  w.write(fields);
  EXPECT_TRUE(out.empty()) << "buffered until full or flushed";
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(out,
            "plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\" lead\",\"\ttab\",\"\xc2\xa0nbsp\",trail ,mid "
            "dle,\"cr lf\r\nin\"\n");
  // What the writer wrote, the reader reads back unchanged, a CR LF inside a
  // value included.
  auto back = ReadAll(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].fields, std::vector<std::string>(fields.begin(), fields.end()));
}

TEST(CSVWriter, HandsOverFullBuffersAndReportsFailure) {
  std::vector<std::string> chunks;
  bool accept = true;
  Writer w(
      [&](std::string_view s) {
        chunks.emplace_back(s);
        return accept;
      },
      8);
  EXPECT_TRUE(w.write({"abc", "def"}));  // 8 bytes: one full buffer
  EXPECT_EQ(chunks, std::vector<std::string>{"abc,def\n"});
  accept = false;
  w.write({"0123456789"});
  EXPECT_FALSE(w.flush());
  EXPECT_FALSE(w.write({"x"}));
}

}  // namespace
}  // namespace qx::csv
