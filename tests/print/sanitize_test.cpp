/*
 * Tests the helpers that make service text harmless on a terminal. caret writes C0 controls in
 * caret form (ESC as ^[, DEL as ^?), a C1 control as M- plus its caret form, and bidirectional
 * overrides, embeddings and isolates as <U+XXXX>. It keeps tab, newline, printable UTF-8 and
 * invalid bytes. caretKeepColours does the same but lets palette colour sequences through.
 * shellWord single-quotes any word that is not plain, and hintWord quotes first and then applies
 * caret.
 */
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
      // Bidirectional overrides, embeddings and isolates would reorder what
      // follows them ("Trojan Source"): each is shown by its code point.
      {"exe.\u202Etxt", "exe.<U+202E>txt"},
      {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\u2066a\u2067b\u2068c\u2069", "<U+2066>a<U+2067>b<U+2068>c<U+2069>"},
      // Their neighbours are ordinary text: marks, separators, quotes.
      {"\u200E\u200F\u2029\u2065\u206A\u2019", "\u200E\u200F\u2029\u2065\u206A\u2019"},
      {"cut \xe2\x80", "cut \xe2\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret(c.in), c.want) << c.in;
    // isCaretClean must agree with caret on every row: it is true exactly when caret would return
    // the text unchanged.
    EXPECT_EQ(isCaretClean(c.in), c.in == c.want) << c.in;
  }
}

// Only complete colour sequences with palette codes survive. Code 8 (hidden), an unterminated
// sequence and the empty forms "[;m" and "[m" are shown in caret form, just like a title-setting
// sequence nested inside a kept colour.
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
      {"\x1b[36mgr\u202Eoup\x1b[0m", "\x1b[36mgr<U+202E>oup\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(caretKeepColours(c.in), c.want) << caret(c.in);
}

// An apostrophe inside a quoted word becomes '\'': the quote is closed, an escaped apostrophe
// follows, and the quote is reopened. The empty word becomes '' so that it still counts as one
// argument.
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
  EXPECT_EQ(hintWord("w\u2066x"), "'w<U+2066>x'");
}

}  // namespace
}  // namespace qx::print
