#pragma once
// The round trip every record of the JSON engine must survive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "selvarind/json/record.hpp"
#include "selvarind/json/writer.hpp"

namespace test_support {

// Writes the value in each form the engine writes (compact, pretty, and the
// compact text of its generic value), reads each text back and expects the
// value itself. `same` compares values of a type that has no operator==.
template <class T, class Same = std::equal_to<>>
void expect_round_trips(const T& value, Same same = {}) {
    namespace json = selvarind::json;
    for (const std::string& text :
         {json::write_compact(value), json::write_pretty(value), json::write_compact(json::to_value(value))}) {
        auto back = json::read_document<T>(text);
        ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
        if constexpr (std::is_same_v<Same, std::equal_to<>>) EXPECT_EQ(*back, value) << text;
        else EXPECT_TRUE(same(*back, value)) << text;
    }
}

}  // namespace test_support
