/*
 * Formats a double as JSON text: std::to_chars in scientific form gives the shortest round-trip
 * digits of its magnitude, which are split into a digit string and a decimal exponent and then
 * laid out either in decimal notation or as digits with an exponent, with the sign added in front.
 */
#include "selvarind/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace selvarind::json {

namespace {

// The shortest round-trip digits of |value| and the decimal exponent of the
// first digit: value = d.ddd x 10^exponent.
struct Digits {
    std::string digits;
    int exponent = 0;
};

Digits shortest_digits(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    Digits d;
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    // atoi accepts the sign in "e+03" or "e-04".
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

std::string fixed_notation(const Digits& d) {
    const int n = static_cast<int>(d.digits.size());
    // For 0.000123, digits "123" and exponent -4 give point -3: "0.", then three zeros, then
    // "123".
    const int point = d.exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += d.digits;
    } else if (point >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out = d.digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string float_json_text(double value) {
    if (!std::isfinite(value)) return "null";
    const Digits d = shortest_digits(value);
    std::string out = std::signbit(value) ? "-" : "";
    // Negative zero keeps its sign: "-0.0".
    if (value == 0.0) return out + "0.0";
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent >= -5 && d.exponent <= 15) {
        out += fixed_notation(d);
        // A whole number gets ".0" so that it reads back as a float: 1500 gives digits "15" and
        // exponent 3, hence "1500.0".
        if (n - 1 <= d.exponent) out += ".0";
        return out;
    }
    out += d.digits[0];
    if (n > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
}

}  // namespace selvarind::json
