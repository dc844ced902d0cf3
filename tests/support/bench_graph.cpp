/*
 * Builds the trust graph the benchmarks measure. Each index becomes one contact with fresh random
 * ids and a creation time offset by the index in seconds. When ceremonies are requested, each
 * contact also gets a matching safety-number comparison whose evidence is the hash of the index's
 * decimal text.
 */
#include "tests/support/bench_graph.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "selvarind/crypto/hash.hpp"

namespace test_support {

using namespace brivanholt::contracts;

brivanholt::graph::TrustGraph bench_graph(std::size_t contacts, Ceremonies ceremonies) {
    brivanholt::graph::TrustGraph graph;
    for (std::size_t i = 0; i < contacts; ++i) {
        const auto n = static_cast<std::int64_t>(i);
        IdentityReference identity;
        identity.identity_id = IdentityId::generate();
        identity.identity_kind = selvarind::identity::IdentityKind::contact;
        identity.public_signing_key = KeyId::generate();
        identity.created_at = Timestamp::from_unix(1'700'000'000 + n);
        identity.updated_at = identity.created_at;
        // The label byte is the index truncated to eight bits, so index 300 gives 24 bytes of 44.
        const ContactId id = graph.add_contact(identity, Bytes(24, static_cast<std::uint8_t>(i)), identity.created_at);
        if (ceremonies == Ceremonies::none) continue;
        const auto evidence = selvarind::crypto::hash::blake3_hash(std::to_string(i));
        // A failed record aborts, so a benchmark never runs on a partly verified graph.
        if (!graph.record_ceremony(id, CeremonyMethod::safety_number_comparison, CeremonyResult::match, evidence,
                                   Timestamp::from_unix(1'710'000'000 + n, 250'000'000)))
            std::abort();
    }
    return graph;
}

}  // namespace test_support
