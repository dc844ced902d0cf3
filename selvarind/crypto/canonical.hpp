#pragma once
// Canonical JSON: one exact byte string per value, independent of key order,
// white space and of how the accented Latin letters of the composition table
// are encoded. Every signature and every envelope's associated data is
// computed over these bytes.
#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "selvarind/crypto/sign.hpp"
#include "selvarind/error/core_error.hpp"
#include "selvarind/json/ordered.hpp"
#include "selvarind/json/record.hpp"
#include "selvarind/json/value.hpp"
#include "selvarind/json/writer.hpp"

namespace selvarind::crypto::canonical {

// Where in the document a value lies: array indices in decimal, object keys
// after composition. Only the floating-point message shows it.
using Path = std::vector<std::string>;

// Strings and keys composed, object keys re-sorted by their composed bytes.
// Fails with CoreError::CanonicalSerialization on a floating-point number or
// on two keys of one object that become equal after composition.
std::expected<json::Value, error::CoreError> canonicalize(const json::Value& value, Path& path);
std::expected<json::Value, error::CoreError> canonicalize(const json::Value& value);

// Composes a base letter followed by a combining mark (U+0300..U+036F) when
// the pair is one of the 57 accented Latin letters of the table; everything
// else is left as it stands.
std::string compose_latin(std::string_view text);

// Appends the text of a canonicalised value: the JSON writer's compact form.
void write_value(const json::Value& value, std::string& out);
// Appends the quoted canonical string: `"` and `\` escaped, \b \t \n \f \r,
// other bytes below 0x20 as \u00xx, everything else as it is.
void write_canonical_string(std::string_view text, std::string& out);

// The canonical bytes (UTF-8 text) of a value: the canonicalised value in the
// JSON writer's compact form.
std::expected<std::string, error::CoreError> to_canonical_bytes(const json::Value& value);

// Any type with a JSON form: a record or value type of the JSON engine, or
// one for which a `to_value(const T&)` is found by argument-dependent lookup
// returning either a json::Value or a std::expected of one.
template <class T>
concept HasJsonValue = !std::same_as<std::remove_cvref_t<T>, json::Value> &&
                       (json::has_codec<T> || requires(const T& v) { to_value(v); });

namespace detail {

template <class E>
std::string error_text(const E& error) {
    if constexpr (std::convertible_to<E, std::string_view>) return std::string(std::string_view(error));
    else if constexpr (requires { error.render(); }) return error.render();
    else return error.message();
}

}  // namespace detail

template <HasJsonValue T>
std::expected<std::string, error::CoreError> to_canonical_bytes(const T& value) {
    if constexpr (json::has_codec<T>) {
        return to_canonical_bytes(json::to_value(value));
    } else {
        auto converted = to_value(value);
        if constexpr (std::same_as<std::remove_cvref_t<decltype(converted)>, json::Value>) {
            return to_canonical_bytes(converted);
        } else {
            if (!converted)
                return std::unexpected(error::CoreError::canonical_serialization(
                    "value is not representable as JSON: " + detail::error_text(converted.error())));
            return to_canonical_bytes(*converted);
        }
    }
}

namespace detail {

// How canonical JSON writes strings (accented letters composed) and generic
// values (floating-point numbers and colliding keys refused), for the
// engine's ordered writing form.
struct CanonicalHooks {
    void string(json::Writer& writer, std::string_view text);
    bool value(json::Writer& writer, const json::Value& value);
};

}  // namespace detail

// The canonical bytes of a record's covered view, to_canonical_bytes of
// json::covered_value(record), written straight from the typed record
// without the generic value in between (json/ordered.hpp).
template <class T>
    requires json::has_record<T>
std::expected<std::string, error::CoreError> covered_bytes(const T& record) {
    json::Writer writer(json::Writer::Style::compact);
    detail::CanonicalHooks hooks;
    if (json::write_covered_ordered(writer, record, hooks)) return writer.take();
    // Only a generic value inside can fail; the generic way names the error and its path.
    return to_canonical_bytes(json::covered_value(record));
}

// The Ed25519 signature over the value's canonical bytes.
std::expected<Signature, error::CoreError> sign_canonical(const SigningKey& key, const json::Value& value);

template <HasJsonValue T>
std::expected<Signature, error::CoreError> sign_canonical(const SigningKey& key, const T& value) {
    auto bytes = to_canonical_bytes(value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return key.sign_bytes(*bytes);
}

}  // namespace selvarind::crypto::canonical
