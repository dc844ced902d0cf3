/*
 * Table-driven check that each decision gives the exact compact JSON and debug line. The expected
 * JSON keys are in sorted order, and the debug subject shows only its first eight hex digits.
 */
#include "brivanholt/contracts/decision.hpp"

#include <gtest/gtest.h>

#include "selvarind/json/writer.hpp"

namespace brivanholt::contracts {
namespace {

TEST(TrustDecision, JsonAndDebugText) {
    // The result is dereferenced without a check; the literal is a well-formed id, so parsing is
    // expected to succeed.
    const auto subject = *selvarind::contracts::IdentityId::parse("01234567-89ab-cdef-0123-456789abcdef");
    struct Case {
        TrustDecision decision;
        const char* json;
        const char* debug;
    };
    // The cases cover two allowed risks (low and standard) and two deny reasons. Only the deny
    // rows expect a reason key in the JSON and a reason part in the debug text.
    const Case cases[] = {
        {TrustDecision::allow(subject, RiskClass::low),
         R"({"decision":"allow","risk":"low","subject":"01234567-89ab-cdef-0123-456789abcdef"})",
         "Allow { subject: IdentityId(01234567\u2026), risk: Low }"},
        {TrustDecision::allow(subject, RiskClass::standard),
         R"({"decision":"allow","risk":"standard","subject":"01234567-89ab-cdef-0123-456789abcdef"})",
         "Allow { subject: IdentityId(01234567\u2026), risk: Standard }"},
        {TrustDecision::deny(subject, RiskClass::high, DenyReason::not_verified),
         R"({"decision":"deny","reason":"not_verified","risk":"high",)"
         R"("subject":"01234567-89ab-cdef-0123-456789abcdef"})",
         "Deny { subject: IdentityId(01234567\u2026), risk: High, reason: NotVerified }"},
        {TrustDecision::deny(subject, RiskClass::low, DenyReason::key_change_unreviewed),
         R"({"decision":"deny","reason":"key_change_unreviewed","risk":"low",)"
         R"("subject":"01234567-89ab-cdef-0123-456789abcdef"})",
         "Deny { subject: IdentityId(01234567\u2026), risk: Low, reason: KeyChangeUnreviewed }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::write_compact(to_value(c.decision)), c.json);
        EXPECT_EQ(debug_text(c.decision), c.debug);
    }
}

}  // namespace
}  // namespace brivanholt::contracts
