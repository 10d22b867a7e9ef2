#include "print/sanitize.h"

#include <gtest/gtest.h>

namespace qx::print {
namespace {

TEST(Caret, ShowsControlsAndKeepsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain name", "plain name"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"\x1b]0;title\x07", "^[]0;title^G"},
      {"\x1b[2J", "^[[2J"},
      {std::string("nul\0x", 5), "nul^@x"},
      {"cr\rdel\x7f", "cr^Mdel^?"},
      {"c1 \xc2\x9b" "31m", "c1 M-^[31m"},
      {"\xc2\x85", "M-^E"},
      {"caf\xc3\xa9 \xe2\x9c\x94", "caf\xc3\xa9 \xe2\x9c\x94"},  // é and ✔ stay
      {"bad \xff\xc2", "bad \xff\xc2"},                         // invalid bytes kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret(c.in), c.want) << c.in;
    EXPECT_EQ(isCaretClean(c.in), c.in == c.want) << c.in;
  }
}

TEST(CaretKeepColours, KeepsOnlyPaletteColours) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\x1b[36mname\x1b[0m", "\x1b[36mname\x1b[0m"},
      {"\x1b[1;4mtitle\x1b[0m and \x1b[2mfaint\x1b[0m", "\x1b[1;4mtitle\x1b[0m and \x1b[2mfaint\x1b[0m"},
      {"\x1b[36mev\x1b]0;title\x07il\x1b[0m", "\x1b[36mev^[]0;title^Gil\x1b[0m"},
      {"\x1b[2J\x1b[H", "^[[2J^[[H"},
      {"\x1b[8mhidden", "^[[8mhidden"},
      {"\x1b[31", "^[[31"},
      {"\x1b[;m \x1b[m", "^[[;m ^[[m"},
      {"plain\ttext\n", "plain\ttext\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(caretKeepColours(c.in), c.want) << caret(c.in);
}

TEST(ShellWord, QuotesAnythingNotPlain) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"wh-123_x.y:z/@=+", "wh-123_x.y:z/@=+"},
      {"", "''"},
      {"a b", "'a b'"},
      {"$(rm -rf ~)", "'$(rm -rf ~)'"},
      {"it's", "'it'\\''s'"},
      {"x;y", "'x;y'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shellWord(c.in), c.want) << c.in;
}

TEST(HintWord, QuotesThenShowsControls) {
  EXPECT_EQ(hintWord("w1"), "w1");
  EXPECT_EQ(hintWord(""), "");
  EXPECT_EQ(hintWord("a;b"), "'a;b'");
  EXPECT_EQ(hintWord("x\x1b]0;t\x07"), "'x^[]0;t^G'");
}

}  // namespace
}  // namespace qx::print
