#pragma once
// The ordered writing form of the record engine: a typed value written
// compactly, straight from its declaration, with the members of every record
// in ascending byte order of their names, which is the order of the generic
// value (json::to_value) and of canonical JSON, without building a generic
// value first. It exists for large signed views, whose generic value costs
// far more than their text.
//
// What a string becomes and how a generic value is written are the caller's,
// through hooks with these members:
//     void string(Writer&, std::string_view text);   // a string value
//     bool value(Writer&, const Value& value);       // false stops the writing
// A type without a form of its own here goes through its generic value.
// Member names and identifier keys are plain ASCII and written as they are.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "selvarind/json/record.hpp"

namespace selvarind::json {

namespace detail {

// The positions of the record's fields in ascending byte order of their names.
template <class T, class... M>
constexpr std::array<std::size_t, sizeof...(M)> name_order(const Record<T, M...>& rec) {
    const auto names = std::apply(
        [](const auto&... field) { return std::array<std::string_view, sizeof...(M)>{field.name...}; }, rec.fields);
    std::array<std::size_t, sizeof...(M)> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return order;
}

template <class T>
inline constexpr auto name_order_of = name_order(record_of<T>);

// Types whose compact form is already ordered: no object, no string but
// fixed ASCII names and texts.
template <class T>
constexpr bool plain_leaf = std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> ||
                            std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                            std::is_same_v<T, std::uint64_t> || std::is_same_v<T, contracts::Timestamp> ||
                            std::is_same_v<T, std::vector<std::uint8_t>>;
template <class E>
    requires has_names<E>
constexpr bool plain_leaf<E> = true;
template <class E>
    requires has_names<E>
constexpr bool plain_leaf<std::set<E>> = true;
template <class Tag>
constexpr bool plain_leaf<contracts::Identifier<Tag>> = true;
template <std::size_t N>
constexpr bool plain_leaf<std::array<std::uint8_t, N>> = true;

template <class T>
constexpr bool is_vector = false;
template <class U>
constexpr bool is_vector<std::vector<U>> = true;

template <class T>
constexpr bool is_identifier_map = false;
template <class Tag, class V>
constexpr bool is_identifier_map<std::map<contracts::Identifier<Tag>, V>> = true;

template <class T, class Hooks>
bool write_ordered_value(Writer& w, const T& value, Hooks& hooks);

// covered: every field not marked not_covered(), whatever it holds;
// otherwise the fields the writers write.
template <class T, class M, class Hooks>
bool write_ordered_field(Writer& w, const T& value, const Field<T, M>& field, Absent absent, bool covered,
                         Hooks& hooks) {
    const M& member = value.*field.member;
    if (covered ? !field.covered : skipped(field, member, absent)) return true;
    w.plain_key(field.name);
    return write_ordered_value(w, member, hooks);
}

template <class T, class Hooks, std::size_t... I>
bool write_ordered_record(Writer& w, const T& value, bool covered, Hooks& hooks, std::index_sequence<I...>) {
    constexpr const auto& rec = record_of<T>;
    w.begin_object();
    for (const std::size_t index : name_order_of<T>) {
        bool ok = true;
        ((index == I ? (ok = write_ordered_field(w, value, std::get<I>(rec.fields), rec.absent, covered, hooks))
                     : false) ||
         ...);
        if (!ok) return false;
    }
    w.end_object();
    return true;
}

template <class T, class Hooks>
bool write_ordered_value(Writer& w, const T& value, Hooks& hooks) {
    if constexpr (has_record<T>) {
        return write_ordered_record(w, value, false, hooks, std::make_index_sequence<record_of<T>.size>{});
    } else if constexpr (is_optional<T>) {
        if (!value) {
            w.null();
            return true;
        }
        return write_ordered_value(w, *value, hooks);
    } else if constexpr (std::is_same_v<T, std::string>) {
        hooks.string(w, value);
        return true;
    } else if constexpr (plain_leaf<T>) {
        codec<T>::write(w, value);
        return true;
    } else if constexpr (is_vector<T>) {
        w.begin_array();
        for (const auto& item : value) {
            w.element();
            if (!write_ordered_value(w, item, hooks)) return false;
        }
        w.end_array();
        return true;
    } else if constexpr (is_identifier_map<T>) {
        w.begin_object();
        for (const auto& [key, item] : value) {
            w.uuid_key(key.bytes());
            if (!write_ordered_value(w, item, hooks)) return false;
        }
        w.end_object();
        return true;
    } else {
        return hooks.value(w, codec<T>::to_value(value));
    }
}

}  // namespace detail

// The value in the ordered form; false when a hook stopped the writing.
template <class T, class Hooks>
bool write_ordered(Writer& w, const T& value, Hooks& hooks) {
    return detail::write_ordered_value(w, value, hooks);
}

// The covered view of a record (see covered_value) in the ordered form.
template <class T, class Hooks>
    requires has_record<T>
bool write_covered_ordered(Writer& w, const T& value, Hooks& hooks) {
    return detail::write_ordered_record(w, value, true, hooks, std::make_index_sequence<record_of<T>.size>{});
}

}  // namespace selvarind::json
