#pragma once
// A generic JSON value. Objects keep their keys in ascending byte order
// (std::string compares as unsigned bytes), which is the order every command
// result, signed view and canonical form relies on.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace selvarind::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;

class Value {
public:
    // A JSON number is an unsigned 64-bit integer, a negative 64-bit integer,
    // or a floating-point number.
    struct NegInt {
        std::int64_t value;
        bool operator==(const NegInt&) const = default;
    };
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, NegInt, double, std::string, Array, Object>;

    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(bool b) : v_(b) {}
    Value(int i) : Value(static_cast<std::int64_t>(i)) {}
    Value(unsigned u) : v_(std::uint64_t{u}) {}
    Value(std::uint64_t u) : v_(u) {}
    Value(std::int64_t i) {
        if (i < 0) v_ = NegInt{i};
        else v_ = static_cast<std::uint64_t>(i);
    }
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_uint() const { return std::holds_alternative<std::uint64_t>(v_); }
    bool is_neg_int() const { return std::holds_alternative<NegInt>(v_); }
    bool is_float() const { return std::holds_alternative<double>(v_); }
    bool is_string() const { return std::holds_alternative<std::string>(v_); }
    bool is_array() const { return std::holds_alternative<Array>(v_); }
    bool is_object() const { return std::holds_alternative<Object>(v_); }

    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
    std::int64_t as_neg_int() const { return std::get<NegInt>(v_).value; }
    double as_float() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    const Storage& storage() const { return v_; }
    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

}  // namespace selvarind::json
