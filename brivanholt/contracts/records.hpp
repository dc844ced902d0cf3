/*
 * Defines the six trust-store record types, each with a json_record description that the JSON
 * layer uses to write and read it. Each description lists the members in declaration order and
 * marks which must be present. It passes Absent::null, so an empty optional is still written. The
 * revocation's description also leaves its signature and metadata out of the covered view.
 * RevocationSignable wraps a record so that this view can become the bytes a signature is made
 * over.
 */
#pragma once
// The contract records of the trust store. Every field is written, an absent
// optional one as null, so a stored record always shows its full shape.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brivanholt/contracts/ids.hpp"
#include "brivanholt/contracts/vocabularies.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/crypto/hash.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/identity/identity_reference.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::contracts {

using Bytes = std::vector<std::uint8_t>;
using selvarind::contracts::IdentityId;
using selvarind::contracts::KeyId;
using selvarind::contracts::Timestamp;
using selvarind::crypto::Signature;
using selvarind::crypto::hash::ContentHash;
using selvarind::identity::IdentityReference;

// A contact's stored state: the identity it refers to, its trust state, an optional encrypted
// label and notes, a verified fingerprint and event times.
struct ContactRecord {
    // Read as a u16. Reads reject 65536, negative numbers and 1.0, and accept 65535.
    std::uint16_t contract_version = 1;
    ContactId contact_id;
    IdentityReference identity;
    // Written as a JSON array of byte values; a read rejects an element above 255.
    std::optional<Bytes> display_label_encrypted;
    // The default is only a starting value. json_record marks trust_state required, so a read
    // always sets it.
    ContactTrustState trust_state = ContactTrustState::unverified;
    std::optional<ContentHash> verified_signing_fingerprint;
    std::optional<Timestamp> last_verified_at;
    std::optional<Timestamp> key_changed_at;
    std::optional<Timestamp> blocked_at;
    std::optional<Bytes> notes_encrypted;
    Timestamp created_at;
    Timestamp updated_at;

    bool operator==(const ContactRecord&) const = default;
};

// The member order here is the order the members are written in, and the element order of the
// array form. Required members missing from an object fail the read. Optional ones may be left out
// or given as null.
constexpr auto json_record(json::type_tag<ContactRecord>) {
    using R = ContactRecord;
    return json::record("ContactRecord", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("contact_id", &R::contact_id),
                        json::required("identity", &R::identity),
                        json::optional("display_label_encrypted", &R::display_label_encrypted),
                        json::required("trust_state", &R::trust_state),
                        json::optional("verified_signing_fingerprint", &R::verified_signing_fingerprint),
                        json::optional("last_verified_at", &R::last_verified_at),
                        json::optional("key_changed_at", &R::key_changed_at),
                        json::optional("blocked_at", &R::blocked_at),
                        json::optional("notes_encrypted", &R::notes_encrypted),
                        json::required("created_at", &R::created_at),
                        json::required("updated_at", &R::updated_at));
}

// One verification ceremony between the local identity and a remote one, with its method, its
// result and an optional evidence hash.
struct CeremonyRecord {
    std::uint16_t contract_version = 1;
    CeremonyId ceremony_id;
    IdentityId local_identity;
    IdentityId remote_identity;
    // Both defaults are replaced on any read, since json_record marks method and result required.
    CeremonyMethod method = CeremonyMethod::qr_scan;
    CeremonyResult result = CeremonyResult::match;
    Timestamp performed_at;
    std::optional<Bytes> notes_encrypted;
    std::optional<ContentHash> evidence_hash;

    bool operator==(const CeremonyRecord&) const = default;
};

constexpr auto json_record(json::type_tag<CeremonyRecord>) {
    using R = CeremonyRecord;
    return json::record("CeremonyRecord", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("ceremony_id", &R::ceremony_id),
                        json::required("local_identity", &R::local_identity),
                        json::required("remote_identity", &R::remote_identity),
                        json::required("method", &R::method),
                        json::required("result", &R::result),
                        json::required("performed_at", &R::performed_at),
                        json::optional("notes_encrypted", &R::notes_encrypted),
                        json::optional("evidence_hash", &R::evidence_hash));
}

// A detected change of a contact's signing key, from old_fingerprint to new_fingerprint, that is
// either awaiting review or carries the review decision.
struct KeyChangeRecord {
    std::uint16_t contract_version = 1;
    KeyChangeId key_change_id;
    ContactId contact_id;
    // The default gives a Blake3 hash with an empty-braced digest, so the record can be
    // default-constructed. Both fingerprints are required on read.
    ContentHash old_fingerprint{selvarind::crypto::hash::HashAlgorithm::Blake3, {}};
    ContentHash new_fingerprint{selvarind::crypto::hash::HashAlgorithm::Blake3, {}};
    KeyId new_signing_key;
    Timestamp detected_at;
    std::optional<KeyChangeDecision> decision;  // none while pending review
    // The type does not tie decided_at to decision; is_pending looks only at decision.
    std::optional<Timestamp> decided_at;

    bool is_pending() const { return !decision.has_value(); }
    bool operator==(const KeyChangeRecord&) const = default;
};

// The record has two optional members, decision and decided_at. Each may be omitted or null on
// read, and each is written as null when empty.
constexpr auto json_record(json::type_tag<KeyChangeRecord>) {
    using R = KeyChangeRecord;
    return json::record("KeyChangeRecord", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("key_change_id", &R::key_change_id),
                        json::required("contact_id", &R::contact_id),
                        json::required("old_fingerprint", &R::old_fingerprint),
                        json::required("new_fingerprint", &R::new_fingerprint),
                        json::required("new_signing_key", &R::new_signing_key),
                        json::required("detected_at", &R::detected_at),
                        json::optional("decision", &R::decision),
                        json::optional("decided_at", &R::decided_at));
}

// A signed revocation of a subject, whose kind is subject_type and whose name is the free-form
// subject_id text.
struct RevocationRecord {
    std::uint16_t contract_version = 1;
    RevocationId revocation_id;
    RevocationSubject subject_type = RevocationSubject::identity;
    std::string subject_id;
    std::string reason;
    IdentityId created_by;
    Timestamp created_at;
    std::optional<Timestamp> expires_at;
    // The signature is made over RevocationSignable, which excludes this field and
    // metadata_encrypted.
    Signature signature;
    std::optional<Bytes> metadata_encrypted;

    bool operator==(const RevocationRecord&) const = default;
};

// not_covered() still writes and reads signature and metadata_encrypted, but drops them from the
// covered view. Every other member is covered, including expires_at, which is null when absent.
constexpr auto json_record(json::type_tag<RevocationRecord>) {
    using R = RevocationRecord;
    return json::record("RevocationRecord", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("revocation_id", &R::revocation_id),
                        json::required("subject_type", &R::subject_type),
                        json::required("subject_id", &R::subject_id),
                        json::required("reason", &R::reason),
                        json::required("created_by", &R::created_by),
                        json::required("created_at", &R::created_at),
                        json::optional("expires_at", &R::expires_at),
                        json::required("signature", &R::signature).not_covered(),
                        json::optional("metadata_encrypted", &R::metadata_encrypted).not_covered());
}

// A signed statement in which an introducer vouches for introduced_identity to recipient_identity
// within a scope. No member is optional, so none of its fields is ever written as null.
struct IntroductionProof {
    std::uint16_t contract_version = 1;
    IntroductionId introduction_id;
    IdentityId introducer_identity;
    IdentityId introduced_identity;
    IdentityId recipient_identity;
    std::string trust_statement;
    std::string scope;
    Timestamp created_at;
    // Required and not optional, so a read fails both when this member is missing and when it is
    // null.
    Timestamp expires_at;
    Signature signature;

    bool operator==(const IntroductionProof&) const = default;
};

constexpr auto json_record(json::type_tag<IntroductionProof>) {
    using R = IntroductionProof;
    // Every member is required here, so reading fails on any missing member.
    return json::record("IntroductionProof", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("introduction_id", &R::introduction_id),
                        json::required("introducer_identity", &R::introducer_identity),
                        json::required("introduced_identity", &R::introduced_identity),
                        json::required("recipient_identity", &R::recipient_identity),
                        json::required("trust_statement", &R::trust_statement),
                        json::required("scope", &R::scope),
                        json::required("created_at", &R::created_at),
                        json::required("expires_at", &R::expires_at),
                        json::required("signature", &R::signature));
}

// A directed trust link from from_identity to to_identity, with a type, a scope, a confidence and
// an optional expiry.
struct TrustEdge {
    std::uint16_t contract_version = 1;
    EdgeId edge_id;
    IdentityId from_identity;
    IdentityId to_identity;
    TrustEdgeType trust_type = TrustEdgeType::verified;
    std::string scope;
    // One byte, so 0 to 255; a read rejects 256.
    std::uint8_t confidence = 0;
    Timestamp created_at;
    std::optional<Timestamp> expires_at;
    std::optional<Bytes> metadata_encrypted;

    bool operator==(const TrustEdge&) const = default;
};

constexpr auto json_record(json::type_tag<TrustEdge>) {
    using R = TrustEdge;
    return json::record("TrustEdge", json::Absent::null,
                        json::required("contract_version", &R::contract_version),
                        json::required("edge_id", &R::edge_id),
                        json::required("from_identity", &R::from_identity),
                        json::required("to_identity", &R::to_identity),
                        json::required("trust_type", &R::trust_type),
                        json::required("scope", &R::scope),
                        json::required("confidence", &R::confidence),
                        json::required("created_at", &R::created_at),
                        json::optional("expires_at", &R::expires_at),
                        json::optional("metadata_encrypted", &R::metadata_encrypted));
}

// What a revocation's signature covers: the covered view of the record,
// every field but the signature and the opaque metadata, expires_at as null
// when there is none. Signer and verifier both rebuild it from the typed
// record, so the signature never depends on how the record's text was laid out.
struct RevocationSignable {
    // This is a reference, so the view must not outlive the record it wraps.
    const RevocationRecord& record;
};

// Returns the covered value of the wrapped record.
json::Value to_value(const RevocationSignable& view);

}  // namespace brivanholt::contracts
