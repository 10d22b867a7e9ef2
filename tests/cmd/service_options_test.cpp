// QUORVEX_TIMEOUT: read once at start-up, before any call.
#include <gtest/gtest.h>

#include "cmd/root.h"

namespace qx::cmd {
namespace {

using namespace std::chrono_literals;

// serviceOptions takes the raw QUORVEX_TIMEOUT value, with nullptr for an unset variable. Unset or
// empty gives 600s. Units and fractions are accepted, and "500us" rounds up to 1ms rather than
// down to zero. The same limit goes to RPC and AWS HTTP calls, while the connect timeout stays at
// 60s.
TEST(ServiceOptions, QuorvexTimeoutBoundsEachCall) {
  struct Case {
    const char* value;
    std::chrono::milliseconds want;
  } valid[] = {
      {nullptr, 600s}, {"", 600s}, {"30s", 30s}, {"1m30s", 90s}, {"1.5s", 1500ms}, {"500us", 1ms},
  };
  for (const auto& c : valid) {
    auto o = serviceOptions(c.value);
    ASSERT_TRUE(o) << (c.value ? c.value : "(absent)") << ": " << o.error().message;
    EXPECT_EQ(o->rpc.totalTimeout, c.want) << (c.value ? c.value : "(absent)");
    EXPECT_EQ(o->aws.http.totalTimeout, c.want);
    EXPECT_EQ(o->rpc.connectTimeout, 60s);
  }
  // "0s" and "-5s" parse but are refused by a separate check whose message quotes the raw value.
  struct Bad {
    const char* value;
    std::string_view message;
  } invalid[] = {
      {"soon", "invalid QUORVEX_TIMEOUT: time: invalid duration \"soon\""},
      {"30", "invalid QUORVEX_TIMEOUT: time: missing unit in duration \"30\""},
      {"0s", "invalid QUORVEX_TIMEOUT \"0s\": the time-out must be above zero"},
      {"-5s", "invalid QUORVEX_TIMEOUT \"-5s\": the time-out must be above zero"},
  };
  for (const auto& c : invalid) {
    auto o = serviceOptions(c.value);
    ASSERT_FALSE(o) << c.value;
    EXPECT_EQ(o.error().message, c.message);
  }
}

}  // namespace
}  // namespace qx::cmd
