/*
 * Text and debug forms of IdentityId: parsing wraps the UUID parser's message in a CoreError, and
 * the debug form shows only the redacted prefix.
 */
#include "selvarind/contracts/ids.hpp"

namespace selvarind::contracts {

std::expected<IdentityId, error::CoreError> identity_id_from_str(std::string_view text) {
    auto id = IdentityId::parse(text);
    if (!id) return std::unexpected(error::CoreError::invalid_identifier("IdentityId", std::move(id.error())));
    return *id;
}

std::string identity_id_debug(const IdentityId& id) { return "IdentityId(" + id.redacted() + ")"; }

}  // namespace selvarind::contracts
