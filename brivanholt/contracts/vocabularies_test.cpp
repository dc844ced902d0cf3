/*
 * Pins the JSON spelling and the display name of every vocabulary. The generic check walks each
 * enum by position, so a reordered enumerator or name table fails at the index that moved. The
 * reading tests fix which documents decode to a value, and the exact error text for each refusal,
 * including the position suffix and the list of valid names.
 */
#include "brivanholt/contracts/vocabularies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanholt::contracts {
namespace {

// Every name of a vocabulary reads back to its value from each writer form,
// and an undeclared name lists all names in declaration order.
template <class E>
void check_vocabulary(const std::vector<std::string>& names, const std::string& expected_list) {
    // The declared table must have as many entries as the caller lists; the ASSERT stops the test
    // before the loop could index past either one.
    const json::Names declared = json_names(json::type_tag<E>{});
    ASSERT_EQ(declared.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Relies on enumerators taking the values 0 to n-1 in declaration order, which holds
        // because none of the enums gives explicit values.
        const E value = static_cast<E>(i);
        SCOPED_TRACE(names[i]);
        const std::string quoted = "\"" + names[i] + "\"";
        EXPECT_EQ(json::write_compact(value), quoted);
        EXPECT_EQ(json::write_pretty(value), quoted);
        EXPECT_EQ(json::to_value(value), json::Value(names[i]));
        EXPECT_EQ(json::read_document<E>(quoted), value);
        // A one-key object whose value is null is the second accepted form of a unit variant;
        // ReadingIsExact pins that the value must be null and that there is only one key.
        EXPECT_EQ(json::read_document<E>("{\"" + names[i] + "\":null}"), value);
    }
    // An unknown name must fail, and its message must list every name in declaration order.
    auto unknown = json::read_document<E>("\"nope\"");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unknown variant `nope`, expected " + expected_list);
}

TEST(Vocabularies, NamesRoundTripAndUnknownNamesListTheVocabulary) {
    check_vocabulary<ContactTrustState>(
        {"unknown", "unverified", "trusted", "high_trust", "restricted", "key_changed", "blocked", "revoked"},
        "one of `unknown`, `unverified`, `trusted`, `high_trust`, `restricted`, `key_changed`, `blocked`, "
        "`revoked`");
    check_vocabulary<CeremonyMethod>(
        {"qr_scan", "safety_number_comparison", "manual_fingerprint", "printed_trust_card", "trust_bundle_file"},
        "one of `qr_scan`, `safety_number_comparison`, `manual_fingerprint`, `printed_trust_card`, "
        "`trust_bundle_file`");
    check_vocabulary<CeremonyResult>({"match", "mismatch", "aborted"}, "one of `match`, `mismatch`, `aborted`");
    // With only two names, the expected list switches to the "`x` or `y`" form instead of "one
    // of".
    check_vocabulary<KeyChangeDecision>({"accepted", "rejected"}, "`accepted` or `rejected`");
    check_vocabulary<RevocationSubject>(
        {"identity", "device", "key", "group", "organisation", "service", "federation_peer", "gateway"},
        "one of `identity`, `device`, `key`, `group`, `organisation`, `service`, `federation_peer`, `gateway`");
    check_vocabulary<TrustEdgeType>(
        {"verified", "introduced", "group_member", "organisation_member", "emergency_contact", "service_operator"},
        "one of `verified`, `introduced`, `group_member`, `organisation_member`, `emergency_contact`, "
        "`service_operator`");
    check_vocabulary<RiskClass>({"low", "standard", "high"}, "one of `low`, `standard`, `high`");
    check_vocabulary<DenyReason>({"unknown_identity", "not_verified", "key_change_unreviewed", "revoked", "blocked",
                                  "restricted", "device_not_trusted", "edge_expired"},
                                 "one of `unknown_identity`, `not_verified`, `key_change_unreviewed`, `revoked`, "
                                 "`blocked`, `restricted`, `device_not_trusted`, `edge_expired`");
}

// Display names are checked by casting each index, so they must follow declaration order just as
// the JSON names do.
TEST(Vocabularies, DisplayNames) {
    const std::vector<std::string> states = {"Unknown",    "Unverified", "Trusted", "HighTrust",
                                             "Restricted", "KeyChanged", "Blocked", "Revoked"};
    for (std::size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(display_name(static_cast<ContactTrustState>(i)), states[i]);
    EXPECT_EQ(display_name(KeyChangeDecision::accepted), "Accepted");
    EXPECT_EQ(display_name(KeyChangeDecision::rejected), "Rejected");
    const std::vector<std::string> risks = {"Low", "Standard", "High"};
    for (std::size_t i = 0; i < risks.size(); ++i) EXPECT_EQ(display_name(static_cast<RiskClass>(i)), risks[i]);
    const std::vector<std::string> reasons = {"UnknownIdentity", "NotVerified", "KeyChangeUnreviewed", "Revoked",
                                              "Blocked",         "Restricted",  "DeviceNotTrusted",    "EdgeExpired"};
    for (std::size_t i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(display_name(static_cast<DenyReason>(i)), reasons[i]);
}

// Names compare byte for byte after escapes are decoded; nothing else passes.
TEST(Vocabularies, ReadingIsExact) {
    struct Case {
        const char* document;
        const char* error;  // nullptr: reads as high_trust
    };
    // Each error is a prefix of the full text. Only the first HighTrust case spells out the whole
    // list and the position; column 11 is the closing quote of the eleven-character token. Scalars
    // and empty containers fail at column 1, a non-null value under a valid key fails as "expected
    // unit", and a second key is refused.
    const Case cases[] = {
        {R"("high\u005ftrust")", nullptr},
        {R"( {"high_trust" : null} )", nullptr},
        {R"("HighTrust")", "unknown variant `HighTrust`, expected one of `unknown`, `unverified`, `trusted`, "
                           "`high_trust`, `restricted`, `key_changed`, `blocked`, `revoked` at line 1 column 11"},
        {R"("High_trust")", "unknown variant `High_trust`"},
        {R"("high-trust")", "unknown variant `high-trust`"},
        {R"(" high_trust")", "unknown variant ` high_trust`"},
        {R"({"nope":null})", "unknown variant `nope`"},
        {"3", "expected value at line 1 column 1"},
        {"null", "expected value at line 1 column 1"},
        {"true", "expected value"},
        {"[]", "expected value"},
        {"{}", "expected value"},
        {R"({"high_trust":true})", "invalid type: boolean `true`, expected unit"},
        {R"({"high_trust":1})", "invalid type: integer `1`, expected unit"},
        {R"({"high_trust":{}})", "invalid type: map, expected unit"},
        {R"({"high_trust":null,"blocked":null})", "expected value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        auto read = json::read_document<ContactTrustState>(c.document);
        // A null error marks a case that must read as high_trust; every other case must fail.
        if (!c.error) {
            EXPECT_EQ(read, ContactTrustState::high_trust);
            continue;
        }
        ASSERT_FALSE(read);
        // Only the prefix is compared, so most cases need not repeat the name list or the
        // position; the full text is streamed when the check fails.
        EXPECT_TRUE(read.error().to_string().starts_with(c.error)) << read.error().to_string();
    }
}

// Only the British spelling is a valid name for the two organisation values; the American spelling
// must fail to read.
TEST(Vocabularies, OrganisationIsSpelledWithAnS) {
    EXPECT_EQ(json::read_document<RevocationSubject>("\"organisation\""), RevocationSubject::organisation);
    EXPECT_FALSE(json::read_document<RevocationSubject>("\"organization\""));
    EXPECT_EQ(json::read_document<TrustEdgeType>("\"organisation_member\""), TrustEdgeType::organisation_member);
    EXPECT_FALSE(json::read_document<TrustEdgeType>("\"organization_member\""));
}

}  // namespace
}  // namespace brivanholt::contracts
