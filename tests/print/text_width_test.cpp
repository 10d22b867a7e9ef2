#include <string>

#include <gtest/gtest.h>

#include "print/text_width.h"

namespace qx::print {
namespace {

TEST(VisibleWidth, Table) {
  const struct {
    std::string text;
    int want;
  } cases[] = {
      {"", 0},
      {"redshift", 8},
      {"\x1b[32m1,234\x1b[0m", 5},      // colour takes no room
      {"\x1b[1;4mTitle\x1b[0m", 5},     // several codes
      {"\x1b[4;36mx\x1b[0m\x1b[2my\x1b[0m", 2},
      {"✔", 1},
      {"✕", 1},
      {"➙", 1},
      {"µs", 2},
      {"中文", 4},                       // wide characters take two columns
      {"e\xcc\x81", 1},                  // combining accent takes none
      {"a\xffz", 3},                     // a stray byte counts as one column
  };
  for (const auto& c : cases) EXPECT_EQ(visibleWidth(c.text), c.want) << c.text;
}

TEST(StripAnsi, RemovesOnlyEscapeSequences) {
  EXPECT_EQ(stripAnsi("\x1b[31m✕\x1b[0m and \x1b[1;4mbold\x1b[0m"), "✕ and bold");
  EXPECT_EQ(stripAnsi("plain [31m text"), "plain [31m text");
}

TEST(UpperVisible, KeepsEscapeSequences) {
  EXPECT_EQ(upperVisible("last seen"), "LAST SEEN");
  EXPECT_EQ(upperVisible("\x1b[1mid\x1b[0m"), "\x1b[1mID\x1b[0m");
  EXPECT_EQ(upperVisible("café ✔"), "CAFÉ ✔");
}

}  // namespace
}  // namespace qx::print
