#pragma once
// The error of the bundle operations: one fixed message per variant. A graph
// error met while applying a bundle is kept whole and shown behind "graph: ".
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "brivanholt/graph/graph_error.hpp"
#include "selvarind/json/error.hpp"

namespace brivanholt::bundle {

class BundleError {
public:
    enum class Kind { SignatureInvalid, Expired, UnsupportedFormat, Serialisation, Crypto, Graph, OwnerKeyMismatch };

    // "bundle signature invalid or bundle tampered"
    static BundleError signature_invalid();
    // "bundle expired at {expires_at}"
    static BundleError expired(std::string expires_at);
    // "bundle format {found} is not supported (expected {expected})"
    static BundleError unsupported_format(std::uint16_t found, std::uint16_t expected);
    // "serialisation: {the reading error with its position}"; no operation gives it.
    static BundleError serialisation(selvarind::json::Error error);
    // "crypto: {text}"
    static BundleError crypto(std::string text);
    // "graph: {the graph error's message}"
    static BundleError graph(graph::GraphError error);
    // "bundle claims this store's own identity as its exporter but is signed
    // with another key"
    static BundleError owner_key_mismatch();

    Kind kind() const { return kind_; }
    std::string message() const;

    bool operator==(const BundleError&) const = default;

private:
    struct Format {
        std::uint16_t found;
        std::uint16_t expected;
        bool operator==(const Format&) const = default;
    };
    using Payload = std::variant<std::monostate, std::string, Format, selvarind::json::Error, graph::GraphError>;
    BundleError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace brivanholt::bundle
