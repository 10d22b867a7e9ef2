#include "core/uuid.h"

#include <gtest/gtest.h>

#include <regex>

namespace qx {
namespace {

TEST(UUID, FormsVersionFourText) {
  std::array<uint8_t, 16> ff;
  ff.fill(0xff);
  EXPECT_EQ(uuidv4(ff), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<uint8_t, 16> zero{};
  EXPECT_EQ(uuidv4(zero), "00000000-0000-4000-8000-000000000000");

  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string a = newUUIDv4(), b = newUUIDv4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qx
