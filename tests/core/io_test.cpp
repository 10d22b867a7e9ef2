#include "core/io.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(IOTest, ReadLineKeepsLineBreakAndFailsOnPartialLine) {
  std::ostringstream out, err;
  std::istringstream in("1\n2\r\npartial");
  IO io(out, err, in, false);
  EXPECT_EQ(io.readLine().value(), "1\n");
  EXPECT_EQ(io.readLine().value(), "2\r\n");
  EXPECT_FALSE(io.readLine().has_value());
  EXPECT_FALSE(io.readLine().has_value());
}

TEST(IOTest, PaletteWrapsOnlyWhenOn) {
  Palette on{true}, off{false};
  EXPECT_EQ(on.red("50%"), "\x1b[31m50%\x1b[0m");
  EXPECT_EQ(on.paint("1;4", "T"), "\x1b[1;4mT\x1b[0m");
  EXPECT_EQ(off.red("50%"), "50%");
}

}  // namespace
}  // namespace qx
