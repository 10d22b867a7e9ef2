#include "core/caret.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CaretBytes, ControlsAndInvalidUtf8) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain é ✓ 😀\n\tend", "plain é ✓ 😀\n\tend"},
      {"\x1b[2J\x7f\r", "^[[2J^?^M"},
      {"\xc2\x9b C1", "M-^[ C1"},
      {"\xff\xfe", "M-^?M-~"},
      {"lone \xc3( cut \xe2\x9c", "lone M-C( cut M-bM-^\\"},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong M-@M-/ surrogate M-mM- M-^@"},
      {"\x80", "M-^@"},
      {"a\u202Eb\u2069", "a<U+202E>b<U+2069>"},
  };
  for (const auto& c : cases) EXPECT_EQ(caretBytes(c.in), c.want) << c.in;
  // caret() itself keeps invalid bytes as they are.
  EXPECT_EQ(caret("\xff\x1b"), "\xff^[");
}

}  // namespace
}  // namespace qx
