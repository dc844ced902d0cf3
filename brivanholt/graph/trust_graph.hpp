#pragma once
// The whole trust state of one store. Maps are keyed by identifier and walked
// in ascending byte order of the key; nothing is ever removed from any field.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brivanholt/contracts/decision.hpp"
#include "brivanholt/contracts/ids.hpp"
#include "brivanholt/contracts/records.hpp"
#include "brivanholt/graph/graph_error.hpp"
#include "brivanholt/graph/identity_index.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/device/device_reference.hpp"

namespace brivanholt::graph {

using contracts::CeremonyId;
using contracts::ContactId;
using contracts::IntroductionId;
using contracts::KeyChangeId;
using contracts::RevocationId;
using selvarind::contracts::DeviceId;
using selvarind::contracts::IdentityId;

struct TrustGraph {
    std::map<ContactId, contracts::ContactRecord> contacts;
    std::map<DeviceId, selvarind::device::DeviceReference> devices;
    std::map<DeviceId, IdentityId> device_owner;
    std::vector<contracts::CeremonyRecord> ceremonies;
    std::map<KeyChangeId, contracts::KeyChangeRecord> key_changes;
    std::map<RevocationId, contracts::RevocationRecord> revocations;
    std::map<IntroductionId, contracts::IntroductionProof> introductions;
    std::vector<contracts::TrustEdge> edges;

    // The contact filed under the key, or null.
    const contracts::ContactRecord* contact(const ContactId& id) const;
    // The first contact in key order carrying the identity, or null.
    const contracts::ContactRecord* contact_by_identity(const IdentityId& id) const;

    // Files a new unverified contact under a fresh id.
    ContactId add_contact(contracts::IdentityReference identity,
                          std::optional<contracts::Bytes> display_label_encrypted, contracts::Timestamp now);

    // Records a verification ceremony and moves the contact's trust state.
    std::expected<CeremonyId, GraphError> record_ceremony(const ContactId& contact_id,
                                                          contracts::CeremonyMethod method,
                                                          contracts::CeremonyResult result,
                                                          contracts::ContentHash evidence, contracts::Timestamp now);

    // Settles a pending key change. When its contact is missing the decision
    // stays written, so the same change is never reviewed twice.
    std::expected<void, GraphError> review_key_change(const KeyChangeId& key_change_id,
                                                      contracts::KeyChangeDecision decision,
                                                      contracts::Timestamp now);

    // Signs a new revocation with the author's key, applies it and stores it
    // under a fresh id. Fails only when the signed view has no canonical form.
    std::expected<RevocationId, GraphError> create_revocation(contracts::RevocationSubject subject_type,
                                                              std::string subject_id, std::string reason,
                                                              const IdentityId& created_by,
                                                              const selvarind::crypto::SigningKey& key,
                                                              contracts::Timestamp now);

    // Checks a received revocation's signature under the given key, then
    // applies it and stores it as received, replacing a record under the same
    // id. Any failure leaves the graph as it was.
    std::expected<void, GraphError> import_revocation(contracts::RevocationRecord record,
                                                      const selvarind::crypto::VerifyingKey& key);
    // The same, finding the contacts of the revoked identity through an index
    // that is right for this graph; the result is that of the walk.
    std::expected<void, GraphError> import_revocation(contracts::RevocationRecord record,
                                                      const selvarind::crypto::VerifyingKey& key,
                                                      const IdentityIndex& index);

    // Revokes what the record names: every contact carrying the identity, or
    // the device stored under the id. A subject matches only in the standard
    // text form of its id (36 characters, lower case); other subject types
    // change nothing. Does not store the record.
    void apply_revocation(contracts::RevocationRecord record);

    // Allows or denies by the trust state of the first contact, in key order,
    // carrying the identity; nothing else of the graph plays a part.
    contracts::TrustDecision decide(const IdentityId& subject, contracts::RiskClass risk) const;

    bool operator==(const TrustGraph&) const = default;

private:
    // The contacts whose identity is the given one, in ascending key order:
    // through the index when there is one, else by walking every contact.
    std::vector<contracts::ContactRecord*> contacts_carrying(const IdentityId& identity, const IdentityIndex* index);
    void revoke_subject(const contracts::RevocationRecord& record, const IdentityIndex* index);
    std::expected<void, GraphError> import_checked(contracts::RevocationRecord record,
                                                   const selvarind::crypto::VerifyingKey& key,
                                                   const IdentityIndex* index);
    // Applies the record, then files it under its id.
    void file_revocation(contracts::RevocationRecord record, const IdentityIndex* index);
};

// Every member is required: an empty map or list is written out, never left out.
constexpr auto json_record(selvarind::json::type_tag<TrustGraph>) {
    namespace json = selvarind::json;
    using G = TrustGraph;
    return json::record("TrustGraph", json::Absent::null,
                        json::required("contacts", &G::contacts),
                        json::required("devices", &G::devices),
                        json::required("device_owner", &G::device_owner),
                        json::required("ceremonies", &G::ceremonies),
                        json::required("key_changes", &G::key_changes),
                        json::required("revocations", &G::revocations),
                        json::required("introductions", &G::introductions),
                        json::required("edges", &G::edges));
}

}  // namespace brivanholt::graph
