#pragma once
// Identifier types. One template serves every identifier of the system; the
// tag keeps the types apart so that one kind is never accepted for another.
#include <expected>
#include <string>
#include <string_view>

#include "selvarind/contracts/uuid.hpp"
#include "selvarind/error/core_error.hpp"

namespace selvarind::contracts {

template <class Tag>
class Identifier {
public:
    constexpr Identifier() = default;  // the nil UUID
    explicit constexpr Identifier(Uuid uuid) : uuid_(uuid) {}

    static Identifier generate() { return Identifier(random_uuid_v4()); }

    // The bare UUID parser: its message is returned unwrapped.
    static std::expected<Identifier, std::string> parse(std::string_view text) {
        auto uuid = parse_uuid(text);
        if (!uuid) return std::unexpected(std::move(uuid.error()));
        return Identifier(*uuid);
    }

    const Uuid& uuid() const { return uuid_; }
    const std::array<std::uint8_t, 16>& bytes() const { return uuid_.bytes; }

    // Hyphenated lower-case text.
    std::string to_string() const { return format_uuid(uuid_); }
    // First 8 hex digits followed by U+2026.
    std::string redacted() const { return to_string().substr(0, 8) + "\u2026"; }

    auto operator<=>(const Identifier&) const = default;

private:
    Uuid uuid_{};
};

struct IdentityIdTag {};
struct DeviceIdTag {};
struct PseudonymTag {};
struct KeyIdTag {};
struct EnvelopeIdTag {};

using IdentityId = Identifier<IdentityIdTag>;
using DeviceId = Identifier<DeviceIdTag>;
using Pseudonym = Identifier<PseudonymTag>;
using KeyId = Identifier<KeyIdTag>;
using EnvelopeId = Identifier<EnvelopeIdTag>;

// An identity id from its text: IdentityId::parse, with the parser's message
// wrapped as CoreError::InvalidIdentifier of kind "IdentityId".
std::expected<IdentityId, error::CoreError> identity_id_from_str(std::string_view text);

// "IdentityId(1f2e3d4c…)".
std::string identity_id_debug(const IdentityId& id);

}  // namespace selvarind::contracts
