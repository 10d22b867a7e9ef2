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
    EXPECT_EQ(Caret(c.in), c.want) << c.in;
    EXPECT_EQ(IsCaretClean(c.in), c.in == c.want) << c.in;
  }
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
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qx::print
