/*
 * Tests CliState's JSON form and its move-only shape. A sample state with counting seed bytes,
 * descending exchange-key bytes, two fixed ids and three contacts is written compactly, read back
 * and compared through same_state, the only comparison the type allows. Reading is checked against
 * reordered keys, an unknown member, the positional array form and six malformed documents whose
 * exact error messages are pinned.
 */
#include "apps/brivanholtctl/state.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <type_traits>

namespace brivanholtctl {
namespace {

namespace json = selvarind::json;
using selvarind::contracts::Timestamp;

// The state holds the owner's seed: it is moved, never copied or compared.
static_assert(!std::is_copy_constructible_v<CliState> && std::is_nothrow_move_constructible_v<CliState>);
// No operator== may exist, so the seed can only be compared through same_state.
static_assert(!std::equality_comparable<CliState>);

// The seed holds bytes 0..31 and the exchange key holds 255..224, so the two arrays differ and a
// swap would show. The ids are parsed from fixed text so the expected JSON can spell them out. The
// three contacts get timestamps one second apart, so the graph is not empty.
CliState sample_state() {
    CliState s;
    for (std::size_t i = 0; i < 32; ++i) {
        s.owner_seed.writable()[i] = static_cast<std::uint8_t>(i);
        s.owner_exchange_public[i] = static_cast<std::uint8_t>(255 - i);
    }
    s.owner_identity = selvarind::contracts::IdentityId::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0").value();
    s.owner_device = selvarind::contracts::DeviceId::parse("11111111-2222-4333-8444-555555555555").value();
    for (int i = 0; i < 3; ++i) {
        brivanholt::contracts::IdentityReference contact;
        contact.identity_id = selvarind::contracts::IdentityId::generate();
        s.graph.add_contact(contact, std::nullopt, Timestamp::from_unix(1700000000 + i));
    }
    return s;
}

// Builds the JSON text of 32 integers first + step*i. first is promoted to int, so nothing wraps:
// bytes_text(0, 1) gives [0,1,...,31] and bytes_text(255, -1) gives [255,254,...,224], matching
// sample_state's arrays.
std::string bytes_text(std::uint8_t first, int step) {
    std::string out = "[";
    for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(first + step * i);
    return out + "]";
}

// Members must come out in declared order, not byte order. The graph text comes from its own
// writer, so only CliState's outer wrapping is pinned here.
TEST(CliStateJson, WritesFiveMembersInOrderWithoutWhiteSpace) {
    const CliState state = sample_state();
    const std::string text = json::write_compact(state);
    const std::string graph = json::write_compact(state.graph);
    EXPECT_EQ(text, R"({"owner_seed":)" + bytes_text(0, 1) +
                        R"(,"owner_identity":"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0")"
                        R"(,"owner_device":"11111111-2222-4333-8444-555555555555","owner_exchange_public":)" +
                        bytes_text(255, -1) + R"(,"graph":)" + graph + "}");
    auto back = json::read_document<CliState>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(same_state(*back, state));
}

TEST(CliStateJson, ReadsOtherOrdersUnknownMembersAndTheArrayForm) {
    const CliState state = sample_state();
    json::Value value = json::to_value(state);  // keys in byte order, i.e. not declared order
    auto& members = value.as_object();
    // The unknown key sorts last and must be ignored when reading.
    members["zz_unknown"] = json::Value(json::Array{json::Value(1), json::Value("x")});
    auto reordered = json::read_document<CliState>(json::write_compact(value));
    ASSERT_TRUE(reordered) << reordered.error().to_string();
    EXPECT_TRUE(same_state(*reordered, state));

    // The array form is positional: the five members in declared order, with no keys.
    json::Array fields;
    for (const char* name : {"owner_seed", "owner_identity", "owner_device", "owner_exchange_public", "graph"})
        fields.push_back(members.at(name));
    auto from_array = json::read_document<CliState>(json::write_compact(json::Value(fields)));
    ASSERT_TRUE(from_array) << from_array.error().to_string();
    EXPECT_TRUE(same_state(*from_array, state));
}

TEST(CliStateJson, ReadingErrors) {
    const json::Value full = json::to_value(sample_state());
    const auto without = [&](std::initializer_list<const char*> names) {
        json::Value v = full;
        for (const char* n : names) v.as_object().erase(n);
        return json::write_compact(v);
    };
    const auto with = [&](const char* name, json::Value member) {
        json::Value v = full;
        v.as_object()[name] = std::move(member);
        return json::write_compact(v);
    };
    json::Array four;
    for (const char* name : {"owner_seed", "owner_identity", "owner_device", "owner_exchange_public"})
        four.push_back(full.as_object().at(name));
    // seed31 is one element short of 32. seed_256 puts 256, one past the u8 range, at index 3.
    json::Array seed31(31, json::Value(1));
    json::Array seed_256(32, json::Value(1));
    seed_256[3] = json::Value(256);
    // With both owner_seed and graph missing, only owner_seed is named, the first missing member
    // in declared order. The four-element array reports its length against the five fields, and a
    // bare string reports the wrong type.
    const std::pair<std::string, std::string> cases[] = {
        {without({"owner_device"}), "missing field `owner_device`"},
        {without({"owner_seed", "graph"}), "missing field `owner_seed`"},
        {json::write_compact(json::Value(four)), "invalid length 4, expected struct CliState with 5 elements"},
        {with("owner_seed", json::Value(seed31)), "invalid length 31, expected an array of length 32"},
        {with("owner_exchange_public", json::Value(seed_256)), "invalid value: integer `256`, expected u8"},
        {R"("state")", R"(invalid type: string "state", expected struct CliState)"},
    };
    for (const auto& [text, message] : cases) {
        // Labels any failure with the expected message, so the failing case can be identified.
        SCOPED_TRACE(message);
        auto read = json::read_document<CliState>(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, message);
    }
}

}  // namespace
}  // namespace brivanholtctl
