#include "print/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::print {
namespace {

TEST(Quoted, EscapesWhatCouldEndTheQuotesOrActOnTheTerminal) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc 12", R"("abc 12")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x1b[2J\x00\x7f", 6), R"("\x1b[2J\x00\x7f")"},
      {"grüß 日本 ✔", "\"grüß 日本 ✔\""},
      {"\xc2\x85|\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u0085|\u00a0|\u2028|\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xff\xfe a \xc3", R"("\xff\xfe a \xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
  };
  for (const auto& c : cases) EXPECT_EQ(print::quoted(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qx::print
