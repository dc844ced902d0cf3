#pragma once
// Decimal texts of doubles, both from the shortest digits that read back as
// the same double.
#include <string>

namespace selvarind::json {

// As the writers emit a floating-point number, and as reading errors show one:
// decimal notation while the decimal exponent lies in -5..15 ("1.0",
// "0.0001"), exponent notation outside it ("1e16", "1.5e-7"); null for
// infinities and NaN.
std::string float_json_text(double value);

}  // namespace selvarind::json
