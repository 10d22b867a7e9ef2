/*
 * Table tests for two number formatters. groupDigits puts a comma between each group of three
 * digits, counting from the right. formatFloatG writes a double without trailing zeros and
 * switches to exponent form for large or small magnitudes. The expected strings are compared
 * exactly.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "print/numbers.h"

namespace qx::print {
namespace {

// The boundaries are 999 against 1000, where the first comma appears, and the int64 extremes; the
// minimum is the one value whose magnitude does not fit in int64.
TEST(GroupDigits, Table) {
  const struct {
    int64_t n;
    std::string want;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1500, "1,500"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {-999, "-999"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupDigits(c.n), c.want) << c.n;
}

// Exponent form starts at 1e6 (999999 stays plain, 1e6 becomes 1e+06) and below 1e-4 (0.0001 stays
// plain, 0.00001 becomes 1e-05), always with at least two exponent digits. Negative zero keeps its
// sign, and the special values read +Inf, -Inf and NaN.
TEST(FormatFloatG, Table) {
  const struct {
    double v;
    std::string want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {42.0, "42"},
      {3.14, "3.14"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123456.0, "123456"},
      {100000.0, "100000"},
      {999999.0, "999999"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {-1e6, "-1e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  // Each failure is labelled with the expected text, which tells the cases apart more reliably
  // than a streamed double would.
  for (const auto& c : cases) EXPECT_EQ(formatFloatG(c.v), c.want) << c.want;
}

}  // namespace
}  // namespace qx::print
