/*
 * Runs the checks made before any key is used: the format version first, then an exact,
 * order-sensitive match of the context list.
 */
#include "selvarind/crypto/envelope_checks.hpp"

namespace selvarind::crypto::detail {

using error::CoreError;

std::expected<void, CoreError> check_envelope_header(std::uint16_t format_version,
                                                     const std::vector<std::string>& associated_data,
                                                     const std::vector<std::string>& expected) {
    // Any value but 1 fails, and the error names 1 as both ends of the supported range.
    if (format_version != 1)
        return std::unexpected(CoreError::unsupported_version(std::to_string(format_version), "1", "1"));
    // No normalisation: the context binds the envelope to exactly one use.
    if (associated_data != expected)
        return std::unexpected(CoreError::validation("envelope associated data does not match the expected context"));
    return {};
}

}  // namespace selvarind::crypto::detail
