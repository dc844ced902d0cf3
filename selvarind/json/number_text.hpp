#pragma once
// Decimal texts of doubles, both from the shortest digits that read back as
// the same double.
#include <string>

namespace selvarind::json {

// As error messages show a floating-point number: plain decimal notation
// without an exponent, with ".0" added when there is no decimal point
// (1.0 -> "1.0", 1e21 -> "1000000000000000000000.0", 1e-7 -> "0.0000001").
std::string float_display_text(double value);

// As the writers emit a floating-point number: decimal notation while the
// decimal exponent lies in -5..15 ("1.0", "0.0001", "1e16", "1.5e-7"); null
// for infinities and NaN.
std::string float_json_text(double value);

}  // namespace selvarind::json
