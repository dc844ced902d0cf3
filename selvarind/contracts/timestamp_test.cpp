/*
 * Checks Timestamp's RFC 3339 reading and writing, its limits, saturating_add_seconds, is_after
 * and now. Parameterised suites feed round-trip rows, which are read, written in UTC and read
 * again to the same instant, and rejection rows with their exact message. One loop writes and
 * reads back every day of years 0000 to 9999.
 */
#include "selvarind/contracts/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

using selvarind::contracts::Timestamp;
using selvarind::error::CoreError;

struct RoundTrip {
    std::string input;
    std::string written;  // after conversion to UTC
    std::uint32_t nanos;
};

// gtest calls PrintTo to show a parameter, so a failing row is shown by its input text.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.input; }

class Rfc3339RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Reading the written text again must give an equal instant, so every output of to_rfc3339 stays
// readable by parse.
TEST_P(Rfc3339RoundTrip, ParsesToUtcAndWritesBack) {
    const auto& c = GetParam();
    auto t = Timestamp::parse(c.input);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->to_rfc3339(), c.written);
    EXPECT_EQ(t->nanosecond(), c.nanos);
    auto again = Timestamp::parse(c.written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *t);
}

// Offsets are subtracted: 00:30+01:00 minus 3600 s is the previous day's 23:30Z, and 22:00-05:30
// plus 5 h 30 crosses into leap day. Fraction digits past the ninth are dropped, not rounded, and
// ".000" is written with no fraction. In the last row, 01:59:60+02:00 is 23:59:60 UTC on June 30,
// the last second of a month. It becomes .999999999, and its own .5 is discarded.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339RoundTrip,
    ::testing::Values(
        RoundTrip{"2024-03-05T07:08:09Z", "2024-03-05T07:08:09Z", 0},
        RoundTrip{"2024-03-05t07:08:09z", "2024-03-05T07:08:09Z", 0},
        RoundTrip{"2024-03-05T07:08:09.5Z", "2024-03-05T07:08:09.5Z", 500'000'000},
        RoundTrip{"2024-03-05T07:08:09.12Z", "2024-03-05T07:08:09.12Z", 120'000'000},
        RoundTrip{"2024-03-05T07:08:09.000000001Z", "2024-03-05T07:08:09.000000001Z", 1},
        RoundTrip{"2024-03-05T07:08:09.000Z", "2024-03-05T07:08:09Z", 0},
        RoundTrip{"2024-03-05T07:08:09.1234567899999Z", "2024-03-05T07:08:09.123456789Z", 123'456'789},
        RoundTrip{"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z", 0},
        RoundTrip{"2023-12-31T23:30:00-00:45", "2024-01-01T00:15:00Z", 0},
        RoundTrip{"2024-02-28T22:00:00-05:30", "2024-02-29T03:30:00Z", 0},
        RoundTrip{"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.25Z", 250'000'000},
        RoundTrip{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", 0},
        RoundTrip{"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", 999'999'999},
        RoundTrip{"9999-12-31T23:59:59+23:59", "9999-12-31T00:00:59Z", 0},
        // A leap second reads as the last nanosecond before it.
        RoundTrip{"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z", 999'999'999},
        RoundTrip{"2015-07-01T01:59:60.5+02:00", "2015-06-30T23:59:59.999999999Z", 999'999'999}));

struct ParseFailure {
    std::string input;
    std::string reason;
};

void PrintTo(const ParseFailure& c, std::ostream* os) { *os << c.input; }

class Rfc3339Rejection : public ::testing::TestWithParam<ParseFailure> {};

// The message is CoreError's "validation failed: " prefix, the input in double quotes, then the
// reason.
TEST_P(Rfc3339Rejection, ReportsValidationWithQuotedInput) {
    const auto& c = GetParam();
    auto t = Timestamp::parse(c.input);
    ASSERT_FALSE(t.has_value()) << t->to_rfc3339();
    EXPECT_EQ(t.error().kind(), CoreError::Kind::Validation);
    EXPECT_EQ(t.error().message(), "validation failed: invalid RFC 3339 timestamp \"" + c.input + "\": " + c.reason);
}

const std::string kTrailing = "unexpected trailing characters; the end of input was expected";
const std::string kLiteral = "a character literal was not valid";

// Shape errors name the first field read_fields cannot read. "…00:00:00" ends where an offset sign
// is needed, and "+0100" reads the hour but finds no ':'. Range errors follow in the order month,
// day, hour, minute, second, then year. A leap second is refused unless it lands on a month's last
// day at 23:59:60 UTC. For example, 23:59:60+01:00 is 22:59:60 UTC. The two year rows convert to
// one minute past 9999 and one minute before 0000.
INSTANTIATE_TEST_SUITE_P(
    Messages, Rfc3339Rejection,
    ::testing::Values(
        ParseFailure{"", "the 'year' component could not be parsed"},
        ParseFailure{"24-01-01T00:00:00Z", "the 'year' component could not be parsed"},
        ParseFailure{"2024/01-01T00:00:00Z", kLiteral},
        ParseFailure{"2024-1-01T00:00:00Z", "the 'month' component could not be parsed"},
        ParseFailure{"2024-01-1T00:00:00Z", "the 'day' component could not be parsed"},
        ParseFailure{"2024-01-01 00:00:00Z", kLiteral},
        ParseFailure{"2024-01-01Tx0:00:00Z", "the 'hour' component could not be parsed"},
        ParseFailure{"2024-01-01T00-00:00Z", kLiteral},
        ParseFailure{"2024-01-01T00:0:00Z", "the 'minute' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:0Z", "the 'second' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00.Z", "the 'subsecond' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00", "the 'offset hour' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00 +01:00", "the 'offset hour' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00+1:00", "the 'offset hour' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00+0100", kLiteral},
        ParseFailure{"2024-01-01T00:00:00+01:0", "the 'offset minute' component could not be parsed"},
        ParseFailure{"2024-01-01T00:00:00Zjunk", kTrailing},
        ParseFailure{"2024-01-01T00:00:00Z ", kTrailing},
        ParseFailure{"2024-01-01T00:00:00+24:00", "offset hour was not in range"},
        ParseFailure{"2024-01-01T00:00:00-01:60", "offset minute was not in range"},
        ParseFailure{"2024-00-01T00:00:00Z", "month was not in range"},
        ParseFailure{"2024-13-01T00:00:00Z", "month was not in range"},
        ParseFailure{"2024-01-00T00:00:00Z", "day was not in range"},
        ParseFailure{"2023-02-29T00:00:00Z", "day was not in range"},
        ParseFailure{"2024-04-31T00:00:00Z", "day was not in range"},
        ParseFailure{"2024-01-01T24:00:00Z", "hour was not in range"},
        ParseFailure{"2024-01-01T00:60:00Z", "minute was not in range"},
        ParseFailure{"2024-01-01T00:00:61Z", "second was not in range"},
        ParseFailure{"2024-06-29T23:59:60Z", "second was not in range"},
        ParseFailure{"2016-12-31T23:59:60+01:00", "second was not in range"},
        // Instants outside years 0000..9999 after conversion have no text form.
        ParseFailure{"9999-12-31T23:59:59-00:01", "year was not in range"},
        ParseFailure{"0000-01-01T00:00:00+00:01", "year was not in range"}));

// The tab stops reading right after the year, where '-' was expected. The quoting escapes it as \t
// and each quote as \".
TEST(Rfc3339Rejection, MessageQuotesTheInput) {
    auto t = Timestamp::parse("2024\t\"x\"");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), "validation failed: invalid RFC 3339 timestamp \"2024\\t\\\"x\\\"\": " + kLiteral);
}

// Every day of years 0 to 9999 is written as the date it is read back from.
TEST(Rfc3339RoundTrip, EveryDayOfTheCalendar) {
    // Both bounds divide exactly or truncate down to the first and last day numbers. Each instant
    // is that day's 23:59:59 plus 5 ns, so every date also writes a nine-digit fraction.
    const std::int64_t first = -62'167'219'200 / 86'400;  // 0000-01-01
    const std::int64_t last = 253'402'300'799 / 86'400;   // 9999-12-31
    for (std::int64_t day = first; day <= last; ++day) {
        const Timestamp t = Timestamp::from_unix(day * 86'400 + 86'399, 5);
        const auto back = Timestamp::parse(t.to_rfc3339());
        ASSERT_TRUE(back.has_value()) << day;
        ASSERT_EQ(*back, t) << day;
    }
}

TEST(TimestampLimits, MatchCalendarBounds) {
    EXPECT_EQ(Timestamp::max().to_rfc3339(), "9999-12-31T23:59:59.999999999Z");
    // -9999-01-01T00:00:00Z, written as signed seconds since it has no RFC 3339 text.
    EXPECT_EQ(Timestamp::min().to_rfc3339(), "-377705116800");
    EXPECT_EQ(Timestamp::parse("0000-01-01T00:00:00Z")->unix_seconds(), -62'167'219'200);
    // Any instant before 0000-01-01, even by one second, falls back to signed decimal seconds.
    EXPECT_EQ(Timestamp::from_unix(-62'167'219'201, 5).to_rfc3339(), "-62167219201");
}

// An int64 overflow or a sum past either bound returns min() or max() with their own nanos, not
// t's .5. In range, nanos are kept, and 365 days from 2024-03-05 is 2025-03-05 since the leap day
// lies before March.
TEST(SaturatingAdd, ClampsAtLimitsAndKeepsNanosInRange) {
    const Timestamp t = *Timestamp::parse("2024-03-05T07:08:09.5Z");
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(t.saturating_add_seconds(kMax).to_rfc3339(), "9999-12-31T23:59:59.999999999Z");
    EXPECT_EQ(t.saturating_add_seconds(kMin).to_rfc3339(), "-377705116800");
    EXPECT_EQ(t.saturating_add_seconds(kMin), Timestamp::min());
    EXPECT_EQ(Timestamp::min().saturating_add_seconds(-1), Timestamp::min());
    EXPECT_EQ(Timestamp::max().saturating_add_seconds(0), Timestamp::max());
    EXPECT_EQ(t.saturating_add_seconds(86'400 * 365).to_rfc3339(), "2025-03-05T07:08:09.5Z");
    EXPECT_EQ(t.saturating_add_seconds(-9).to_rfc3339(), "2024-03-05T07:08:00.5Z");
    // Reaching a limit exactly is still in range.
    const Timestamp last_second = Timestamp::from_unix(Timestamp::kMaxSeconds - 1, 7);
    EXPECT_EQ(last_second.saturating_add_seconds(1).to_rfc3339(), "9999-12-31T23:59:59.000000007Z");
}

// a and b are one instant written with different offsets, so neither is after the other, while one
// nanosecond is enough to decide.
TEST(IsAfter, IsStrict) {
    const Timestamp a = *Timestamp::parse("2024-01-01T00:30:00+01:00");
    const Timestamp b = *Timestamp::parse("2023-12-31T23:30:00Z");
    EXPECT_FALSE(a.is_after(b));
    EXPECT_FALSE(b.is_after(a));
    const Timestamp c = *Timestamp::parse("2023-12-31T23:30:00.000000001Z");
    EXPECT_TRUE(c.is_after(b));
    EXPECT_FALSE(b.is_after(c));
}

// now() clears the sub-second part, so its text has no fraction and reads back equal. The lower
// bound only checks that a real clock value came back.
TEST(Now, HasWholeSecondsAndIsWritable) {
    const Timestamp now = Timestamp::now();
    EXPECT_EQ(now.nanosecond(), 0u);
    EXPECT_GT(now.unix_seconds(), 1'700'000'000);
    auto read_back = Timestamp::parse(now.to_rfc3339());
    ASSERT_TRUE(read_back.has_value());
    EXPECT_EQ(*read_back, now);
}

}  // namespace
