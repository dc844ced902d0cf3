#pragma once
// The checks that both envelopes make first, before any key is used.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "selvarind/error/core_error.hpp"

namespace selvarind::crypto::detail {

// The format version must be 1 (CoreError::UnsupportedVersion), then the
// context list must equal `expected`, string by string, byte for byte and in
// order (CoreError::Validation).
std::expected<void, error::CoreError> check_envelope_header(std::uint16_t format_version,
                                                            const std::vector<std::string>& associated_data,
                                                            const std::vector<std::string>& expected);

}  // namespace selvarind::crypto::detail
