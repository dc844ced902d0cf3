/*
 * Keeps and changes the trust state of contacts, devices and revocations, and answers whether an
 * identity may be trusted at a given risk. Ceremonies and key-change reviews change a
 * ContactRecord in place through the small helpers in the anonymous namespaces, and each ceremony
 * is appended to the log. Every revocation path ends in file_revocation, which first applies the
 * record through revoke_subject and contacts_carrying and then stores it. Imports check the
 * signature before anything is applied. decide only reads the contacts map, through
 * contact_by_identity and the deny_reason table, so its answer follows whatever the other methods
 * last wrote there.
 */
#include "brivanholt/graph/trust_graph.hpp"

#include <string_view>
#include <utility>

#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::graph {

using namespace brivanholt::contracts;
using selvarind::crypto::SigningKey;
using selvarind::crypto::VerifyingKey;
using selvarind::identity::TrustSource;
using selvarind::identity::VerificationState;

// std::map keeps element addresses stable across inserts, so the returned pointer stays usable
// after later contacts are added.
const ContactRecord* TrustGraph::contact(const ContactId& id) const {
    auto it = contacts.find(id);
    return it == contacts.end() ? nullptr : &it->second;
}

// A linear walk in ascending ContactId order, so when several contacts carry one identity, the one
// with the smallest ContactId is returned; the cost grows with the number of contacts.
const ContactRecord* TrustGraph::contact_by_identity(const IdentityId& id) const {
    for (const auto& [key, record] : contacts) {
        if (record.identity.identity_id == id) return &record;
    }
    return nullptr;
}

ContactId TrustGraph::add_contact(IdentityReference identity, std::optional<Bytes> display_label_encrypted,
                                  Timestamp now) {
    ContactRecord record;
    record.contract_version = 1;
    // The id is always freshly generated, so adding the same identity twice files two separate
    // contacts rather than merging them.
    record.contact_id = ContactId::generate();
    record.identity = std::move(identity);
    record.display_label_encrypted = std::move(display_label_encrypted);
    record.trust_state = ContactTrustState::unverified;
    record.created_at = now;
    record.updated_at = now;
    // The id is copied before the record is moved into the map, so the returned id is not read
    // from a moved-from record.
    ContactId id = record.contact_id;
    contacts.insert_or_assign(id, std::move(record));
    return id;
}

namespace {

// A revoked or compromised identity keeps its verification as it is.
bool verification_may_change(VerificationState state) {
    return state != VerificationState::revoked && state != VerificationState::compromised;
}

// Only qr_scan and safety_number_comparison count as a device check and give device_verified;
// every other method, such as manual_fingerprint or printed_trust_card, gives locally_verified.
VerificationState verified_state_for(CeremonyMethod method) {
    bool device_check = method == CeremonyMethod::qr_scan || method == CeremonyMethod::safety_number_comparison;
    return device_check ? VerificationState::device_verified : VerificationState::locally_verified;
}

void apply_match(ContactRecord& contact, CeremonyMethod method, const ContentHash& evidence, Timestamp now) {
    // The contact-level fields are set before the verification guard, so a contact whose identity
    // is revoked or compromised still becomes trusted and takes the new evidence; only the
    // identity's own fields are held back.
    contact.trust_state = ContactTrustState::trusted;
    contact.verified_signing_fingerprint = evidence;
    contact.last_verified_at = now;
    // A successful match settles any earlier key change, so its timestamp is cleared.
    contact.key_changed_at.reset();
    IdentityReference& identity = contact.identity;
    if (!verification_may_change(identity.verification_state)) return;
    identity.verification_state = verified_state_for(method);
    identity.trust_source = TrustSource::user_confirmed;
    identity.updated_at = now;
}

void apply_ceremony(ContactRecord& contact, CeremonyMethod method, CeremonyResult result,
                    const ContentHash& evidence, Timestamp now) {
    // aborted leaves the trust state and traces alone; mismatch restricts the contact without
    // clearing its stored fingerprint or last verification time.
    switch (result) {
        case CeremonyResult::match: apply_match(contact, method, evidence, now); break;
        case CeremonyResult::mismatch: contact.trust_state = ContactTrustState::restricted; break;
        case CeremonyResult::aborted: break;
    }
    // Set for every result, aborted included, so updated_at marks the latest ceremony even when
    // nothing else moved.
    contact.updated_at = now;
}

void apply_decision(ContactRecord& contact, KeyChangeDecision decision, const KeyChangeRecord& change,
                    Timestamp now) {
    // Any decision other than accepted restricts the contact.
    if (decision == KeyChangeDecision::accepted) {
        // Accepting adopts the new fingerprint but clears last_verified_at and drops the contact
        // to unverified, so a fresh ceremony is needed to trust it again; key_changed_at and the
        // identity are left as they were.
        contact.verified_signing_fingerprint = change.new_fingerprint;
        contact.last_verified_at.reset();
        contact.trust_state = ContactTrustState::unverified;
    } else {
        contact.trust_state = ContactTrustState::restricted;
    }
    contact.updated_at = now;
}

}  // namespace

std::expected<CeremonyId, GraphError> TrustGraph::record_ceremony(const ContactId& contact_id,
                                                                  CeremonyMethod method, CeremonyResult result,
                                                                  ContentHash evidence, Timestamp now) {
    auto it = contacts.find(contact_id);
    // Both lookups run before any write, so a failed call leaves the graph untouched, the ceremony
    // log included; a contact in a state that is_terminal reports is refused the same way.
    if (it == contacts.end()) return std::unexpected(GraphError::unknown_contact(contact_id));
    ContactRecord& contact = it->second;
    if (is_terminal(contact.trust_state)) return std::unexpected(GraphError::terminal_state(contact.trust_state));

    // apply_ceremony copies evidence into the contact before evidence is moved into the ceremony
    // record below; swapping these steps would store a moved-from hash on the contact.
    apply_ceremony(contact, method, result, evidence, now);

    CeremonyRecord ceremony;
    ceremony.contract_version = 1;
    ceremony.ceremony_id = CeremonyId::generate();
    ceremony.local_identity = IdentityId{};
    ceremony.remote_identity = contact.identity.identity_id;
    ceremony.method = method;
    ceremony.result = result;
    ceremony.performed_at = now;
    ceremony.evidence_hash = std::move(evidence);
    // The ceremony log only grows and keeps every result, mismatch and aborted included.
    ceremonies.push_back(std::move(ceremony));
    // The id is read back from the stored record because the local ceremony has been moved from.
    return ceremonies.back().ceremony_id;
}

std::expected<void, GraphError> TrustGraph::review_key_change(const KeyChangeId& key_change_id,
                                                              KeyChangeDecision decision, Timestamp now) {
    auto change = key_changes.find(key_change_id);
    // A missing id and a change that is no longer pending give the same error, and both return
    // before any write.
    if (change == key_changes.end() || !change->second.is_pending()) {
        return std::unexpected(GraphError::no_pending_key_change(key_change_id));
    }
    // The decision is written before the contact lookup; placing it after the lookup would let a
    // change whose contact is missing stay pending.
    change->second.decision = decision;
    change->second.decided_at = now;

    auto contact = contacts.find(change->second.contact_id);
    if (contact == contacts.end()) return std::unexpected(GraphError::unknown_contact(change->second.contact_id));
    // The contact's trust state is not consulted here, so a key change on a blocked or revoked
    // contact still moves it to unverified or restricted.
    apply_decision(contact->second, decision, change->second, now);
    return {};
}

namespace {

// The id whose standard text (hyphenated lower case) is exactly the given
// text. Any other form of the same UUID names nothing, so that a revocation
// matches the same subjects wherever it is applied.
template <class Id>
std::optional<Id> standard_id(std::string_view text) {
    // Parsing can accept other spellings of a UUID, and comparing the re-rendered text with the
    // input rejects them. For example, a subject written with upper-case hex digits parses,
    // renders in lower case, differs from the input and yields nullopt, so the revocation changes
    // nothing even though it is still filed.
    auto id = Id::parse(text);
    if (!id || id->to_string() != text) return std::nullopt;
    return *id;
}

void revoke_contact(ContactRecord& contact, Timestamp at) {
    // The contact's trust state and its identity's verification state both become revoked; the
    // latter also keeps later matching ceremonies from changing the identity's verification.
    contact.trust_state = ContactTrustState::revoked;
    contact.identity.verification_state = VerificationState::revoked;
    contact.updated_at = at;
}

void revoke_device(selvarind::device::DeviceReference& device, Timestamp at) {
    // last_seen_at takes the revocation's created_at, not the time it is applied.
    device.trust_state = selvarind::device::TrustState::revoked;
    device.last_seen_at = at;
}

}  // namespace

std::vector<ContactRecord*> TrustGraph::contacts_carrying(const IdentityId& identity, const IdentityIndex* index) {
    std::vector<ContactRecord*> found;
    if (index) {
        // Each listed key is looked up with at, which throws std::out_of_range if the index names
        // a contact that is not in this graph.
        for (const ContactId& key : index->contacts_of(identity)) found.push_back(&contacts.at(key));
        return found;
    }
    // Without an index, every contact is compared, in ascending key order.
    for (auto& [key, record] : contacts) {
        if (record.identity.identity_id == identity) found.push_back(&record);
    }
    return found;
}

// No index is passed, so identity revocations walk every contact.
void TrustGraph::apply_revocation(RevocationRecord record) { revoke_subject(record, nullptr); }

void TrustGraph::revoke_subject(const RevocationRecord& record, const IdentityIndex* index) {
    switch (record.subject_type) {
        case RevocationSubject::identity:
            // An identity revocation reaches every contact carrying that identity, not only the
            // first one that decide looks at.
            if (auto identity = standard_id<IdentityId>(record.subject_id)) {
                for (ContactRecord* contact : contacts_carrying(*identity, index))
                    revoke_contact(*contact, record.created_at);
            }
            break;
        case RevocationSubject::device:
            // A device revocation changes only the devices map; device_owner and the contacts of
            // the owning identity stay as they are.
            if (auto device = standard_id<DeviceId>(record.subject_id)) {
                if (auto it = devices.find(*device); it != devices.end()) revoke_device(it->second, record.created_at);
            }
            break;
        case RevocationSubject::key:
        case RevocationSubject::group:
        case RevocationSubject::organisation:
        case RevocationSubject::service:
        case RevocationSubject::federation_peer:
        case RevocationSubject::gateway:
            break;  // nothing in the graph stands for these; the record is only stored
    }
}

void TrustGraph::file_revocation(RevocationRecord record, const IdentityIndex* index) {
    // The record is applied before it is stored; a record whose subject matches nothing is still
    // stored.
    revoke_subject(record, index);
    RevocationId id = record.revocation_id;
    // insert_or_assign replaces a record already filed under the same id, so importing one twice
    // keeps only the latest copy.
    revocations.insert_or_assign(id, std::move(record));
}

std::expected<RevocationId, GraphError> TrustGraph::create_revocation(RevocationSubject subject_type,
                                                                      std::string subject_id, std::string reason,
                                                                      const IdentityId& created_by,
                                                                      const SigningKey& key, Timestamp now) {
    RevocationRecord record;
    record.contract_version = 1;
    record.revocation_id = RevocationId::generate();
    record.subject_type = subject_type;
    record.subject_id = std::move(subject_id);
    record.reason = std::move(reason);
    record.created_by = created_by;
    record.created_at = now;
    // The signed view leaves the signature out, so it is filled in afterwards.
    auto signature = selvarind::crypto::canonical::sign_canonical(key, RevocationSignable{record});
    // When signing fails, nothing has been applied or stored yet; the error carries the crypto
    // message.
    if (!signature) return std::unexpected(GraphError::crypto(signature.error().message()));
    record.signature = *signature;

    RevocationId id = record.revocation_id;
    // No index is passed, so contacts are found by the full walk.
    file_revocation(std::move(record), nullptr);
    return id;
}

std::expected<void, GraphError> TrustGraph::import_revocation(RevocationRecord record, const VerifyingKey& key) {
    return import_checked(std::move(record), key, nullptr);
}

std::expected<void, GraphError> TrustGraph::import_revocation(RevocationRecord record, const VerifyingKey& key,
                                                              const IdentityIndex& index) {
    return import_checked(std::move(record), key, &index);
}

std::expected<void, GraphError> TrustGraph::import_checked(RevocationRecord record, const VerifyingKey& key,
                                                           const IdentityIndex* index) {
    // The verified bytes are those of the signable view, which leaves the signature field out.
    auto bytes = selvarind::crypto::canonical::to_canonical_bytes(RevocationSignable{record});
    // A record without a canonical form and one with a bad signature give the same error, and both
    // return before anything is applied.
    if (!bytes || !key.verify_bytes(*bytes, record.signature)) {
        return std::unexpected(GraphError::revocation_signature_invalid());
    }
    // The record is stored as received, keeping its own revocation_id, created_at and signature.
    file_revocation(std::move(record), index);
    return {};
}

namespace {

// The decision table: standard and high risk need a verified contact, low risk
// only one that is neither restricted, blocked nor revoked.
std::optional<DenyReason> deny_reason(ContactTrustState state, RiskClass risk) {
    // Example: key_changed at low risk yields no reason and is allowed, while at standard or high
    // risk it yields key_change_unreviewed. trusted and high_trust are allowed at every risk;
    // restricted, blocked and revoked are never allowed.
    const bool low = risk == RiskClass::low;
    switch (state) {
        case ContactTrustState::unknown:
        case ContactTrustState::unverified: return low ? std::nullopt : std::optional(DenyReason::not_verified);
        case ContactTrustState::trusted:
        case ContactTrustState::high_trust: return std::nullopt;
        case ContactTrustState::restricted: return DenyReason::restricted;
        case ContactTrustState::key_changed:
            return low ? std::nullopt : std::optional(DenyReason::key_change_unreviewed);
        case ContactTrustState::blocked: return DenyReason::blocked;
        case ContactTrustState::revoked: return DenyReason::revoked;
    }
    return DenyReason::unknown_identity;  // not reached: every state is listed
}

}  // namespace

TrustDecision TrustGraph::decide(const IdentityId& subject, RiskClass risk) const {
    // Only the first contact in key order counts: if two contacts carry the identity and the one
    // with the smaller id is blocked, the other's trusted state is ignored.
    const ContactRecord* contact = contact_by_identity(subject);
    // An identity with no contact is denied at every risk, low included.
    if (!contact) return TrustDecision::deny(subject, risk, DenyReason::unknown_identity);
    // The reason is left empty exactly when deny_reason returns nullopt.
    return {subject, risk, deny_reason(contact->trust_state, risk)};
}

}  // namespace brivanholt::graph
