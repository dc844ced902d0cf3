#include "selvarind/contracts/timestamp.hpp"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "selvarind/error/debug_quote.hpp"

namespace selvarind::contracts {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// 0000-01-01T00:00:00Z: instants before it have no RFC 3339 text.
constexpr std::int64_t kYearZeroSeconds = -62'167'219'200;

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse, for every day from year -9999 to 9999 and some centuries
// beyond: counted from a start 26 eras of 400 years back, so that unsigned
// 32-bit arithmetic serves, which is several times faster.
CivilDate civil_from_days(std::int64_t days) {
    constexpr std::uint32_t kEras = 26;
    const auto z = static_cast<std::uint32_t>(days + 719'468 + std::int64_t{kEras} * 146'097);
    const std::uint32_t era = z / 146'097;
    const std::uint32_t doe = z - era * 146'097;
    const std::uint32_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint32_t mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {std::int64_t{yoe} + (std::int64_t{era} - kEras) * 400 + (month <= 2), month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The fields of an RFC 3339 text as written, before any range check.
struct Fields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    bool negative_offset = false;
    unsigned offset_hour = 0, offset_minute = 0;
};

std::string component(const char* name) { return std::string("the '") + name + "' component could not be parsed"; }
std::string out_of_range(const char* name) { return std::string(name) + " was not in range"; }
const char* const kBadLiteral = "a character literal was not valid";

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<unsigned> digits(std::size_t count) {
        if (text_.size() - pos_ < count) return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += count;
        return value;
    }
    std::optional<unsigned> digit() { return digits(1); }

    // Consumes `c` (either case when `lower` is given) if it comes next.
    bool literal(char c, char lower = '\0') {
        if (pos_ < text_.size() && (text_[pos_] == c || (lower != '\0' && text_[pos_] == lower))) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::optional<char> peek() const {
        if (pos_ < text_.size()) return text_[pos_];
        return std::nullopt;
    }
    void skip() { ++pos_; }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::expected<std::uint32_t, std::string> read_fraction(Reader& in) {
    auto first = in.digit();
    if (!first) return std::unexpected(component("subsecond"));
    std::uint32_t value = *first * 100'000'000;
    std::uint32_t multiplier = 10'000'000;
    // Digits past the ninth are read and dropped.
    while (auto d = in.digit()) {
        value += *d * multiplier;
        multiplier /= 10;
    }
    return value;
}

std::expected<Fields, std::string> read_offset(Reader& in, Fields f) {
    if (in.literal('Z', 'z')) return f;
    const auto sign = in.peek();
    if (sign != '+' && sign != '-') return std::unexpected(component("offset hour"));
    in.skip();
    f.negative_offset = sign == '-';
    auto hour = in.digits(2);
    if (!hour) return std::unexpected(component("offset hour"));
    if (!in.literal(':')) return std::unexpected(kBadLiteral);
    auto minute = in.digits(2);
    if (!minute) return std::unexpected(component("offset minute"));
    if (*hour > 23) return std::unexpected(out_of_range("offset hour"));
    if (*minute > 59) return std::unexpected(out_of_range("offset minute"));
    f.offset_hour = *hour;
    f.offset_minute = *minute;
    return f;
}

// Reads the fields in order, each missing or malformed one naming itself.
std::expected<Fields, std::string> read_fields(std::string_view text) {
    Reader in(text);
    Fields f;
    struct Step {
        unsigned* target;
        std::size_t width;
        const char* name;
        char separator;  // expected after the field, '\0' for none
        char separator_lower;
    };
    const Step steps[] = {
        {&f.year, 4, "year", '-', '\0'},   {&f.month, 2, "month", '-', '\0'},
        {&f.day, 2, "day", 'T', 't'},      {&f.hour, 2, "hour", ':', '\0'},
        {&f.minute, 2, "minute", ':', '\0'}, {&f.second, 2, "second", '\0', '\0'},
    };
    for (const Step& step : steps) {
        auto value = in.digits(step.width);
        if (!value) return std::unexpected(component(step.name));
        *step.target = *value;
        if (step.separator != '\0' && !in.literal(step.separator, step.separator_lower)) {
            return std::unexpected(kBadLiteral);
        }
    }
    if (in.literal('.')) {
        auto nanos = read_fraction(in);
        if (!nanos) return std::unexpected(nanos.error());
        f.nanos = *nanos;
    }
    auto with_offset = read_offset(in, f);
    if (!with_offset) return with_offset;
    if (!in.at_end()) return std::unexpected("unexpected trailing characters; the end of input was expected");
    return with_offset;
}

// The form every timestamp this system writes has, "YYYY-MM-DDTHH:MM:SS"
// with up to nine fraction digits and "Z", read by fixed positions. Any other
// text (an offset, lower-case letters, a malformed field) is refused here
// and goes through read_fields, which names what is wrong.
bool read_usual_fields(std::string_view text, Fields& f) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < kPattern.size() + 1 || text.back() != 'Z') return false;
    bool ok = true;  // gathered rather than tested per byte: the shape is almost always right
    for (std::size_t i = 0; i < kPattern.size(); ++i)
        ok &= kPattern[i] == 'd' ? static_cast<unsigned char>(text[i] - '0') <= 9 : text[i] == kPattern[i];
    if (!ok) return false;
    const auto number = [&](std::size_t at, std::size_t width) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    f = Fields{};
    f.year = number(0, 4);
    f.month = number(5, 2);
    f.day = number(8, 2);
    f.hour = number(11, 2);
    f.minute = number(14, 2);
    f.second = number(17, 2);
    const std::string_view fraction = text.substr(kPattern.size(), text.size() - kPattern.size() - 1);
    if (fraction.empty()) return true;
    if (fraction.size() < 2 || fraction.size() > 10 || fraction[0] != '.') return false;
    for (std::size_t i = 1; i < fraction.size(); ++i) {
        if (fraction[i] < '0' || fraction[i] > '9') return false;
        f.nanos = f.nanos * 10 + static_cast<std::uint32_t>(fraction[i] - '0');
    }
    for (std::size_t digits = fraction.size() - 1; digits < 9; ++digits) f.nanos *= 10;
    return true;
}

bool is_leap_second_stand_in(std::int64_t utc_seconds, std::uint32_t nanos) {
    if (nanos != 999'999'999) return false;
    const std::int64_t days = floor_div(utc_seconds, kSecondsPerDay);
    if (utc_seconds - days * kSecondsPerDay != kSecondsPerDay - 1) return false;
    const CivilDate date = civil_from_days(days);
    return date.day == days_in_month(date.year, date.month);
}

// Range checks in the order the date-time library applies them, then the
// conversion to UTC. Returns the name of the first field out of range, or
// null with the instant in `out`. (Names and an out-parameter rather than an
// expected: it keeps the instant in registers on the hot path.)
const char* to_instant(const Fields& f, Timestamp& out) {
    const bool leap_second = f.second == 60;
    const unsigned second = leap_second ? 59 : f.second;
    const std::uint32_t nanos = leap_second ? 999'999'999 : f.nanos;
    if (f.month < 1 || f.month > 12) return "month";
    if (f.day < 1 || f.day > days_in_month(f.year, f.month)) return "day";
    if (f.hour > 23) return "hour";
    if (f.minute > 59) return "minute";
    if (second > 59) return "second";

    const std::int64_t local = days_from_civil(f.year, f.month, f.day) * kSecondsPerDay +
                               f.hour * 3600 + f.minute * 60 + second;
    const std::int64_t offset = (f.negative_offset ? -1 : 1) * std::int64_t{f.offset_hour * 3600 + f.offset_minute * 60};
    const std::int64_t utc = local - offset;
    if (leap_second && !is_leap_second_stand_in(utc, nanos)) return "second";
    // Only years 0000 to 9999 have a text form; refusing the rest keeps
    // every instant read from text writable and readable again.
    if (utc < kYearZeroSeconds || utc > Timestamp::kMaxSeconds) return "year";
    out = Timestamp::from_unix(utc, nanos);
    return nullptr;
}

std::unexpected<error::CoreError> invalid(std::string_view text, const std::string& reason) {
    return std::unexpected(
        error::CoreError::validation("invalid RFC 3339 timestamp " + error::debug_quote(text) + ": " + reason));
}

// Writes value (below 100) as two digits.
char* put_pair(char* p, unsigned value) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

}  // namespace

Timestamp Timestamp::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // tv_nsec is never negative, so tv_sec already floors toward the past.
    return Timestamp(static_cast<std::int64_t>(ts.tv_sec), 0);
}

std::expected<Timestamp, error::CoreError> Timestamp::parse(std::string_view text) {
    Fields fields;
    if (!read_usual_fields(text, fields)) {
        auto read = read_fields(text);
        if (!read) return invalid(text, read.error());
        fields = *read;
    }
    Timestamp instant;
    if (const char* field = to_instant(fields, instant)) return invalid(text, out_of_range(field));
    return instant;
}

std::string Timestamp::to_rfc3339() const {
    char text[kLongestText];
    return std::string(text, write_rfc3339(text));
}

char* Timestamp::write_rfc3339(char* p) const {
    if (seconds_ < kYearZeroSeconds) return std::to_chars(p, p + kLongestText, seconds_).ptr;
    const std::int64_t days = floor_div(seconds_, kSecondsPerDay);
    const auto secs = static_cast<unsigned>(seconds_ - days * kSecondsPerDay);
    const CivilDate date = civil_from_days(days);
    const auto year = static_cast<unsigned>(date.year);
    p = put_pair(p, year / 100);
    p = put_pair(p, year % 100);
    *p++ = '-';
    p = put_pair(p, date.month);
    *p++ = '-';
    p = put_pair(p, date.day);
    *p++ = 'T';
    p = put_pair(p, secs / 3600);
    *p++ = ':';
    p = put_pair(p, secs / 60 % 60);
    *p++ = ':';
    p = put_pair(p, secs % 60);
    if (nanos_ != 0) {
        char digits[9];
        std::uint32_t rest = nanos_;
        for (int i = 8; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
        std::size_t length = 9;
        while (digits[length - 1] == '0') --length;
        *p++ = '.';
        p = std::copy_n(digits, length, p);
    }
    *p++ = 'Z';
    return p;
}

Timestamp Timestamp::saturating_add_seconds(std::int64_t seconds) const {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(seconds_, seconds, &sum) || sum < kMinSeconds || sum > kMaxSeconds) {
        return seconds < 0 ? min() : max();
    }
    return Timestamp(sum, nanos_);
}

}  // namespace selvarind::contracts
