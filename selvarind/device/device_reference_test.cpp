/*
 * Checks how DeviceReference is read from and written to JSON. Most documents are built by
 * splicing an optional middle between a fixed head and tail, read with json::read_document, then
 * compared against write_compact output, the key-sorted value-tree output, or the reader's error
 * text. Other cases cover the array form, a fully populated record and an enum name in the wrong
 * case.
 */
#include "selvarind/device/device_reference.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/round_trip.hpp"

namespace selvarind::device {
namespace {

// kHead ends with platform and kTail starts at trust_state, so a middle spliced between them lands
// where write_compact places product_capabilities. Inserting only that field therefore gives text
// identical to the writer's output.
constexpr std::string_view kHead =
    R"({"device_id":"01234567-89ab-cdef-0123-456789abcdef","device_pseudonym":"fedcba98-7654-3210-fedc-ba9876543210",)"
    R"("platform":"linux")";
constexpr std::string_view kTail = R"(,"trust_state":"trusted","enrolled_at":"2024-01-01T00:00:00Z"})";

// The default empty middle gives a document with no product_capabilities member at all.
std::string device_text(std::string_view middle = "") { return std::string(kHead) + std::string(middle) + std::string(kTail); }

TEST(DeviceReferenceJson, CapabilitiesAreAlwaysWritten) {
    // Reading succeeds without product_capabilities and yields an empty list, yet the writer still
    // emits "product_capabilities":[]. A missing list may be read, but the list is always written.
    auto device = json::read_document<DeviceReference>(device_text());
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(device->platform, Platform::linux_os);
    EXPECT_TRUE(device->product_capabilities.empty());
    EXPECT_EQ(json::write_compact(*device), device_text(R"(,"product_capabilities":[])"));
    // to_value orders keys alphabetically (enrolled_at before platform), while write_compact keeps
    // record order.
    EXPECT_EQ(json::write_compact(json::to_value(*device)),
              R"({"device_id":"01234567-89ab-cdef-0123-456789abcdef","device_pseudonym":"fedcba98-7654-3210-fedc-ba9876543210",)"
              R"("enrolled_at":"2024-01-01T00:00:00Z","platform":"linux","product_capabilities":[],"trust_state":"trusted"})");

    // Unlike a missing member, an explicit null for the capability list is rejected with a type
    // error.
    auto with_null = json::read_document<DeviceReference>(device_text(R"(,"product_capabilities":null)"));
    ASSERT_FALSE(with_null);
    EXPECT_EQ(with_null.error().message, "invalid type: null, expected a sequence");
}

TEST(DeviceReferenceJson, CapabilitiesCollapseIntoDeclarationOrder) {
    // The input has push_wake twice and lists it first. The output holds push_wake once and puts
    // hardware_keystore before it, so input order and repeats are both discarded.
    auto device = json::read_document<DeviceReference>(
        device_text(R"(,"product_capabilities":["push_wake","hardware_keystore","push_wake"])"));
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(json::write_compact(*device),
              device_text(R"(,"product_capabilities":["hardware_keystore","push_wake"])"));
}

TEST(DeviceReferenceJson, ArrayFormDefaultsBeforeTheFirstMissingRequiredField) {
    // Three elements are given. The reported length 6 is those three plus the three defaulted
    // fields that follow them, which stops at the seventh field. The error column equals the text
    // length, which is the position of the closing bracket.
    const std::string three =
        R"(["01234567-89ab-cdef-0123-456789abcdef","fedcba98-7654-3210-fedc-ba9876543210","web"])";
    auto device = json::read_document<DeviceReference>(three);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().to_string(),
              "invalid length 6, expected struct DeviceReference with 11 elements at line 1 column " +
                  std::to_string(three.size()));
    // All eleven positions are present. The nulls leave optional fields empty, "lost" fills
    // trust_state, and [7] is the metadata bytes.
    const std::string eleven =
        R"(["01234567-89ab-cdef-0123-456789abcdef","fedcba98-7654-3210-fedc-ba9876543210","web",)"
        R"(["mesh_transport"],null,null,"lost",null,"cert",[7],"2024-01-01T00:00:00Z"])";
    auto full = json::read_document<DeviceReference>(eleven);
    ASSERT_TRUE(full) << full.error().to_string();
    EXPECT_EQ(full->certificate_reference, "cert");
    EXPECT_EQ(full->trust_state, TrustState::lost);
}

TEST(DeviceReferenceJson, EveryFormRoundTrips) {
    // Every optional field is set so that each member appears in the output. The certificate
    // reference holds a quote and a newline to exercise string escaping.
    DeviceReference d;
    d.device_id = contracts::DeviceId::parse("01234567-89ab-cdef-0123-456789abcdef").value();
    d.device_pseudonym = contracts::Pseudonym::parse("fedcba98-7654-3210-fedc-ba9876543210").value();
    d.platform = Platform::mac_os;
    d.product_capabilities = {DeviceCapability::offline_operation, DeviceCapability::verified_boot};
    d.public_signing_key = contracts::KeyId::parse("00000000-0000-0000-0000-000000000002").value();
    d.trust_state = TrustState::revoked;
    d.last_seen_at = contracts::Timestamp::from_unix(86'400);
    d.certificate_reference = "cert \"x\"\n";
    // An engaged but empty byte vector is written as [] rather than omitted.
    d.metadata_encrypted = std::vector<std::uint8_t>{};
    d.enrolled_at = contracts::Timestamp::from_unix(0);
    test_support::expect_round_trips(d);
    // verified_boot is written before offline_operation although it was inserted second, and 86400
    // seconds after the epoch prints as 1970-01-02.
    EXPECT_EQ(json::write_compact(d),
              R"({"device_id":"01234567-89ab-cdef-0123-456789abcdef","device_pseudonym":"fedcba98-7654-3210-fedc-ba9876543210",)"
              R"("platform":"mac_os","product_capabilities":["verified_boot","offline_operation"],)"
              R"("public_signing_key":"00000000-0000-0000-0000-000000000002","trust_state":"revoked",)"
              R"("last_seen_at":"1970-01-02T00:00:00Z","certificate_reference":"cert \"x\"\n","metadata_encrypted":[],)"
              R"("enrolled_at":"1970-01-01T00:00:00Z"})");
}

TEST(DeviceReferenceJson, UnknownPlatformListsAllNames) {
    std::string text = device_text();
    // The count 7 is the length of "linux" with its quotes. Names are matched case for case, and
    // the error lists all nine platform names.
    text.replace(text.find("\"linux\""), 7, "\"Linux\"");
    auto device = json::read_document<DeviceReference>(text);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message,
              "unknown variant `Linux`, expected one of `android`, `ios`, `linux`, `mac_os`, `windows`, `web`, "
              "`server`, `embedded`, `unknown`");
}

}  // namespace
}  // namespace selvarind::device
