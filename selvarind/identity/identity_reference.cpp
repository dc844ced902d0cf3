/*
 * Gives each of the three identity enumerations the same text json::enum_name supplies for it in
 * JSON.
 */
#include "selvarind/identity/identity_reference.hpp"

namespace selvarind::identity {

std::string_view name(IdentityKind kind) { return json::enum_name(kind); }
std::string_view name(VerificationState state) { return json::enum_name(state); }
std::string_view name(TrustSource source) { return json::enum_name(source); }

}  // namespace selvarind::identity
