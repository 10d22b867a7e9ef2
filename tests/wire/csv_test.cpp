/*
 * Tests the CSV reader and writer. readAll turns a whole text into records with their start lines,
 * Reader pulls records one at a time from a stream, and Writer buffers quoted records and hands
 * them to a sink callback. Table-driven cases compare fields or exact error messages. Each error's
 * line and column point at the byte where reading stopped. A hand-made streambuf measures how much
 * input the reader takes before it refuses an oversized record, and a round trip checks that
 * readAll gives back unchanged what Writer produced.
 */
#include "wire/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <string>
#include <streambuf>
#include <vector>

namespace qx::csv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops each record's start line so cases compare fields only; the line is checked in its own
// test.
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
  // Each case must parse. A line holding nothing, or only LF or CR LF, yields no record, while a
  // line holding just a comma yields two empty fields.
  const Case cases[] = {
      {"empty input", "", {}},
      {"no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"crlf and empty lines", "\r\na,b\r\n\n\r\nc,d\r\n\n", {{"a", "b"}, {"c", "d"}}},
      {"empty fields", ",\n,\n", {{"", ""}, {"", ""}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"quoted specials", "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\n", {{"a,b", "say \"hi\"", "x\r\ny"}}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}},
      {"lone cr inside quotes is data", "\"a\rb\",\"c\r\"\n", {{"a\rb", "c\r"}}},
      {"empty quoted", "\"\",x\n", {{"", "x"}}},
      {"utf-8", "\xc3\xa9,\xe2\x9c\x94\n", {{"\xc3\xa9", "\xe2\x9c\x94"}}},
      // The look past a CR for its LF may refill the buffer.
      {"cr lf across the buffer's end", std::string(4095, 'a') + "\r\nb\n", {{std::string(4095, 'a')}, {"b"}}},
      {"as many fields as allowed", std::string(kMaxFields - 1, ',') + "\n",
       {std::vector<std::string>(kMaxFields)}},
      // "CSV UTF-8" as spreadsheet programs save it starts with a byte-order
      // mark, which is not part of the first column's name.
      {"byte-order mark skipped", "\xef\xbb\xbfproject_id,b\np1,x\n", {{"project_id", "b"}, {"p1", "x"}}},
      {"byte-order mark before a quoted field", "\xef\xbb\xbf\"a\",b\n", {{"a", "b"}}},
      {"byte-order mark alone", "\xef\xbb\xbf", {}},
      {"byte-order mark before an empty line", "\xef\xbb\xbf\r\na\n", {{"a"}}},
      {"byte-order mark elsewhere is data", "a,\xef\xbb\xbf" "b\n\xef\xbb\xbf" "c,d\n",
       {{"a", "\xef\xbb\xbf" "b"}, {"\xef\xbb\xbf" "c", "d"}}},
  };
  // ASSERT leaves the test at the first case that fails to parse, so later cases are not run after
  // that.
  for (const auto& c : cases) {
    auto got = readAll(c.in);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(fieldsOf(*got), c.want) << c.name;
  }
}

TEST(CSVReader, RecordsKnowTheirStartLine) {
  auto got = readAll("h\n\n\"multi\nline\"\nlast\n");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[1].line, 3);
  EXPECT_EQ((*got)[2].line, 5);
}

// n copies of field joined by commas, with a line end.
std::string record(size_t n, const std::string& field) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + field;
  return out + "\n";
}

// Message shared by every lone-CR case below.
const std::string kLoneCR = "carriage return not followed by line feed outside a quoted field";

TEST(CSVReader, RefusesMalformedInput) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // Columns count bytes from 1 on the line where reading stopped. In "c,d\"e" the quote is the
  // fourth byte, and a leading byte-order mark is not counted. A cut-off UTF-8 sequence is
  // reported at the byte that ends it, here the LF at column 4.
  const Case cases[] = {
      {"bare quote", "a,b\nc,d\"e\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"columns counted after a byte-order mark", "\xef\xbb\xbf" "a,b\"\n",
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"half a byte-order mark is not one", "\xef\xbb,a\n", "parse error on line 1, column 3: invalid UTF-8 in field"},
      {"stray after closing quote", "a,\"b\"x\n", "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"unterminated quote", "a,\"b\nc\n", "parse error on line 3, column 1: extraneous or missing \" in quoted-field"},
      {"too few fields", "a,b,c\nd,e\n", "record on line 2: wrong number of fields: 2 instead of 3"},
      {"too many fields", "a\n\nb,c\n", "parse error on line 3, column 2: wrong number of fields: more than 1"},
      {"too many fields, stopped at the first extra comma", "a,b,c\n" + std::string(1 << 20, ','),
       "parse error on line 2, column 3: wrong number of fields: more than 3"},
      {"too many fields in the first record", std::string(1 << 20, ',') + "\n",
       "parse error on line 1, column 16384: record with more than 16384 fields"},
      {"record too long", record(70, std::string(60000, 'x')),
       "parse error on line 1, column 4194305: record longer than 4194304 bytes"},
      {"record of quoted lines too long", record(70, "\"" + std::string(59998, '\n') + "\""),
       "parse error on line 4194097, column 1: record longer than 4194304 bytes"},
      {"nul byte", std::string("a,b\nc,x\0y\n", 10), "parse error on line 2, column 4: NUL byte in field"},
      {"invalid utf-8", "a,\xff\n", "parse error on line 1, column 3: invalid UTF-8 in field"},
      {"truncated utf-8", "a,\xc3\n", "parse error on line 1, column 4: invalid UTF-8 in field"},
      // Line ends are LF or CR LF; a CR anywhere else outside quotes is
      // refused rather than read as data, so a file saved with CR-only line
      // ends cannot pass for one long header row.
      {"cr-only line ends", "a,b\rc,d\r", "parse error on line 1, column 4: " + kLoneCR},
      {"lone cr inside an unquoted field", "a,b\nc\rd,e\n", "parse error on line 2, column 2: " + kLoneCR},
      {"lone cr after a quoted field", "\"a\"\rb\n", "parse error on line 1, column 4: " + kLoneCR},
      {"lone cr on an empty line", "a\n\r\rb\n", "parse error on line 2, column 1: " + kLoneCR},
      {"lone cr at the end", "x\n\r", "parse error on line 2, column 1: " + kLoneCR},
      {"lone cr at the buffer's end", std::string(4095, 'a') + "\r", "parse error on line 1, column 4096: " + kLoneCR},
      {"field too long", "a,\"" + std::string(kMaxFieldBytes + 1, 'x') + "\"\n",
       "parse error on line 1, column 65540: field longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.in);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
  }
}

// A stream of n commas, made as they are read, counting what was read.
class Commas : public std::streambuf {
 public:
  // left_ is how many commas remain to be produced.
  explicit Commas(size_t n) : left_(n) {}
  // Total bytes handed to the reader so far, read by the test after the reader fails.
  size_t served = 0;

 protected:
  // Called when the reader has used up the get area. It refills buf_ with up to 4096 commas and
  // points the get area at them, or reports end of stream once all n have been served, so at most
  // one buffer of commas exists at a time.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const size_t n = std::min(left_, sizeof buf_);
    std::fill_n(buf_, n, ',');
    left_ -= n;
    served += n;
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  size_t left_;
  char buf_[4096];
};

TEST(CSVReader, StopsAHostileRecordEarly) {
  // A hundred million commas: the reader fails at the field limit having
  // read a few kilobytes, instead of building a hundred million fields.
  Commas commas(100'000'000);
  std::istream in(&commas);
  Reader r(in);
  auto got = r.next();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "parse error on line 1, column 16384: record with more than 16384 fields");
  // Allows the kMaxFields commas needed to reach the error plus up to two 4096-byte refills
  // fetched ahead.
  EXPECT_LE(commas.served, kMaxFields + 2 * 4096);

  // With the count given by the caller, the first record is held to it too.
  Commas row(100'000'000);
  std::istream rowIn(&row);
  // The second argument fixes the field count, so the tenth comma, at column 10, already fails,
  // well before the general field limit.
  Reader counted(rowIn, 10);
  got = counted.next();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "parse error on line 1, column 10: wrong number of fields: more than 10");
  EXPECT_LE(row.served, 2 * 4096u);
}

TEST(CSVReader, StaysFailedAfterAnError) {
  std::istringstream in("a,b\nc\nd,e\n");
  Reader r(in);
  ASSERT_TRUE(r.next());
  // The second record has one field where the first set two. The third call fails too, though
  // "d,e" alone would be valid, so an error is final.
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.next());
}

TEST(CSVWriter, QuotesOnlyWhatNeedsIt) {
  std::string out;
  Writer w([&](std::string_view s) {
    out += s;
    return true;
  });
  // Commas, quotes, LF, CR and a leading space, tab or no-break space force quotes. Empty fields
  // and trailing or inner spaces do not.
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
  auto back = readAll(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].fields, std::vector<std::string>(fields.begin(), fields.end()));
}

TEST(CSVWriter, HandsOverFullBuffersAndReportsFailure) {
  std::vector<std::string> chunks;
  bool accept = true;
  // The sink returns accept, so setting it false later makes the next hand-over fail.
  Writer w(
      [&](std::string_view s) {
        chunks.emplace_back(s);
        return accept;
      },
      8);
  EXPECT_TRUE(w.write({"abc", "def"}));  // 8 bytes: one full buffer
  EXPECT_EQ(chunks, std::vector<std::string>{"abc,def\n"});
  accept = false;
  // Longer than the 8-byte buffer. With the sink refusing, flush reports false and the failure
  // sticks, so a later write returns false as well.
  w.write({"0123456789"});
  EXPECT_FALSE(w.flush());
  EXPECT_FALSE(w.write({"x"}));
}

}  // namespace
}  // namespace qx::csv
