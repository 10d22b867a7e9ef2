// Number texts shared by the reports.
#pragma once

#include <cstdint>
#include <string>

namespace qx::print {

// Decimal digits grouped in threes from the right, joined by ",", a minus
// sign in front: 1234567 -> "1,234,567", -1234 -> "-1,234".
std::string groupDigits(int64_t n);

// The shortest text that reads back as the same double, in the general form:
// exponent form when the decimal exponent is below -4 or at least 6 ("1e+06",
// "1.5e-05"), plain otherwise ("123456", "0.0001", "3.14"). Zero keeps its
// sign ("-0"); infinities are "+Inf" and "-Inf", not-a-number is "NaN".
std::string formatFloatG(double v);

}  // namespace qx::print
