#pragma once
// The pieces of the bundle commands worth having on their own: the texts of
// the errors they report and the expiry they give a bundle. The command arms
// themselves are declared in commands.hpp.
#include <cstdint>
#include <optional>
#include <string>

#include "brivanholt/bundle/bundle_error.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/error.hpp"

namespace brivanholtctl {

std::string bundle_error_text(brivanholt::bundle::BundleError error);
// "{message} at line {line} column {column}".
std::string json_error_text(selvarind::json::Error error);

// None without --expires-in; otherwise now plus the seconds, clamped at the
// calendar's end and, below, at 0000-01-01T00:00:00Z, the earliest instant
// that has an RFC 3339 text: such a bundle reads back and is expired.
std::optional<selvarind::contracts::Timestamp> bundle_expiry(const selvarind::contracts::Timestamp& now,
                                                             std::optional<std::int64_t> expires_in);

}  // namespace brivanholtctl
