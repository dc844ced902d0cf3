#pragma once
// A UTC instant with nanosecond resolution, from -9999-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999999999Z.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "selvarind/error/core_error.hpp"

namespace selvarind::contracts {

class Timestamp {
public:
    constexpr Timestamp() = default;  // 1970-01-01T00:00:00Z

    // nanos must be below 1e9 and the instant within range.
    static constexpr Timestamp from_unix(std::int64_t seconds, std::uint32_t nanos = 0) {
        return Timestamp(seconds, nanos);
    }
    static constexpr Timestamp min() { return Timestamp(kMinSeconds, 0); }
    static constexpr Timestamp max() { return Timestamp(kMaxSeconds, 999'999'999); }

    // The current instant, sub-second part cleared.
    static Timestamp now();

    // RFC 3339 with any offset, converted to UTC; a failure is
    // CoreError::Validation "invalid RFC 3339 timestamp " followed by the
    // debug-quoted text, ": " and the parser's message.
    static std::expected<Timestamp, error::CoreError> parse(std::string_view text);

    // "2024-03-05T07:08:09.5Z"; fraction only when non-zero.
    std::string to_rfc3339() const;
    // The same text written at `out`, which has room for kLongestText
    // characters; returns the end of what was written.
    static constexpr std::size_t kLongestText = 30;  // "YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ"
    char* write_rfc3339(char* out) const;

    Timestamp saturating_add_seconds(std::int64_t seconds) const;
    bool is_after(const Timestamp& other) const { return *this > other; }

    std::int64_t unix_seconds() const { return seconds_; }
    std::uint32_t nanosecond() const { return nanos_; }

    auto operator<=>(const Timestamp&) const = default;

    // Seconds since the epoch of -9999-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
    static constexpr std::int64_t kMinSeconds = -377705116800;
    static constexpr std::int64_t kMaxSeconds = 253402300799;

private:
    constexpr Timestamp(std::int64_t seconds, std::uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}
    std::int64_t seconds_ = 0;
    std::uint32_t nanos_ = 0;
};

}  // namespace selvarind::contracts
