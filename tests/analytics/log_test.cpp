#include "analytics/log.h"

#include <gtest/gtest.h>

#include "analytics/test_support.h"

namespace qx::analytics {
namespace {

TEST(AnalyticsLog, PrefixDateTimeAndLevelInTheClocksZone) {
  testing::LogLines out;
  Time plusTwo = testing::fixedNow();
  plusTwo.offset = 2 * 3600;  // shown at 20:30 in its own zone
  Logger utc(out.sink(), testing::fixedNow);
  Logger east(out.sink(), [plusTwo] { return plusTwo; });
  utc.error("sending request - refused");
  east.info("flushing");
  utc.error("ends its own line\n");
  EXPECT_EQ(out.lines(), (std::vector<std::string>{
                             "telvane 2026/12/15 18:30:05 ERROR: sending request - refused\n",
                             "telvane 2026/12/15 20:30:05 INFO: flushing\n",
                             "telvane 2026/12/15 18:30:05 ERROR: ends its own line\n",
                         }));
}

}  // namespace
}  // namespace qx::analytics
