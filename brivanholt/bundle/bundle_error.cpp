/*
 * Factories that pair each Kind with the payload alternative message() later reads: monostate for
 * SignatureInvalid and OwnerKeyMismatch, a string for Expired and Crypto, Format for
 * UnsupportedFormat, and the JSON or graph error kept whole. The constructor is private, so only
 * these factories set a kind and payload together. That is why each std::get in message() asks for
 * the alternative its kind was built with.
 */
#include "brivanholt/bundle/bundle_error.hpp"

namespace brivanholt::bundle {

BundleError BundleError::signature_invalid() { return {Kind::SignatureInvalid, {}}; }
BundleError BundleError::expired(std::string expires_at) { return {Kind::Expired, std::move(expires_at)}; }
// found is the version read from the payload and expected is the version this code accepts, and
// they are shown in that order.
BundleError BundleError::unsupported_format(std::uint16_t found, std::uint16_t expected) {
    return {Kind::UnsupportedFormat, Format{found, expected}};
}
BundleError BundleError::serialisation(selvarind::json::Error error) {
    return {Kind::Serialisation, std::move(error)};
}
BundleError BundleError::crypto(std::string text) { return {Kind::Crypto, std::move(text)}; }
BundleError BundleError::graph(graph::GraphError error) { return {Kind::Graph, std::move(error)}; }
BundleError BundleError::owner_key_mismatch() { return {Kind::OwnerKeyMismatch, {}}; }

std::string BundleError::message() const {
    switch (kind_) {
        case Kind::SignatureInvalid: return "bundle signature invalid or bundle tampered";
        case Kind::Expired: return "bundle expired at " + std::get<std::string>(payload_);
        case Kind::UnsupportedFormat: {
            const Format& format = std::get<Format>(payload_);
            return "bundle format " + std::to_string(format.found) + " is not supported (expected " +
                   std::to_string(format.expected) + ")";
        }
        case Kind::Serialisation: return "serialisation: " + std::get<selvarind::json::Error>(payload_).to_string();
        case Kind::Crypto: return "crypto: " + std::get<std::string>(payload_);
        case Kind::Graph: return "graph: " + std::get<graph::GraphError>(payload_).message();
        case Kind::OwnerKeyMismatch:
            return "bundle claims this store's own identity as its exporter but is signed with another key";
    }
    // Reached only for a kind_ value outside the enumerators, since every listed case returns.
    return {};
}

}  // namespace brivanholt::bundle
