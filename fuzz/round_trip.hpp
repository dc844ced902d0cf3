#pragma once
// The one check every fuzz target makes on a reader of outside bytes: reading
// never crashes, a refusal always points into the document, and whatever
// reads writes and reads back as the same value.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "selvarind/json/record.hpp"

namespace fuzz {

// Shows what went wrong and the text it went wrong on, then aborts, which
// libFuzzer reports as a finding and keeps the input of.
[[noreturn]] inline void broken(const std::string& what, std::string_view text) {
    std::fprintf(stderr, "fuzz check broken: %s\n%.*s\n", what.c_str(), static_cast<int>(text.size()), text.data());
    std::abort();
}

// Values compare with ==; a record that holds a secret has none and is
// compared by its compact text, which writing makes exact.
template <class T>
bool same(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>) return a == b;
    else return selvarind::json::write_compact(a) == selvarind::json::write_compact(b);
}

template <class T>
void check_round_trip(const std::uint8_t* data, std::size_t size) {
    namespace json = selvarind::json;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = json::read_document<T>(input);
    if (!first) {
        const json::Error& error = first.error();
        if (error.message.empty() || error.line == 0 || error.offset > size)
            broken("a refusal without a position: " + error.to_string(), input);
        return;
    }
    const std::string compact = json::write_compact(*first);
    const auto again = json::read_document<T>(compact);
    if (!again) broken("compact form refused: " + again.error().to_string(), compact);
    if (!same(*again, *first)) broken("compact form reads back different", compact);

    const std::string pretty = json::write_pretty(*first);
    const auto from_pretty = json::read_document<T>(pretty);
    if (!from_pretty || !same(*from_pretty, *first)) broken("pretty form reads back different", pretty);

    // The generic value of a record holds what its compact form holds.
    const auto as_value = json::read_document<json::Value>(compact);
    if (!as_value || !(*as_value == json::to_value(*first)))
        broken("generic value differs from compact form", compact);
}

}  // namespace fuzz

// One target is one reader: a file under fuzz/targets holding
//     FUZZ_READER(SomeRecord)
// after the includes that declare SomeRecord and its JSON form.
#define FUZZ_READER(T)                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        fuzz::check_round_trip<T>(data, size);                                          \
        return 0;                                                                       \
    }
