// The record engine on small records: object and array forms, presence
// rules, enumerations, collections, text-parsed values and the three
// writing forms.
#include <gtest/gtest.h>

#include <string>

#include "selvarind/json/ordered.hpp"
#include "selvarind/json/byte_text.hpp"
#include "selvarind/json/record.hpp"
#include "tests/support/round_trip.hpp"

namespace selvarind::json {
namespace {

using contracts::DeviceId;
using contracts::IdentityId;
using contracts::Timestamp;

// Three enumerations with three, two and one names, so the unknown-variant messages can be checked
// in their list, pair and single-name forms.
enum class Colour { red, light_blue, dark_green };
enum class Pair { a, b };
enum class Solo { only };

// Each table lists the names in enumerator order. Error messages list them in this order, and sets
// are written in it.
inline constexpr std::array<std::string_view, 3> kColourNames{"red", "light_blue", "dark_green"};
inline constexpr std::array<std::string_view, 2> kPairNames{"a", "b"};
inline constexpr std::array<std::string_view, 1> kSoloNames{"only"};
// Each overload gives the engine the name table for one enumeration, picked by the type_tag
// argument.
constexpr Names json_names(type_tag<Colour>) { return kColourNames; }
constexpr Names json_names(type_tag<Pair>) { return kPairNames; }
constexpr Names json_names(type_tag<Solo>) { return kSoloNames; }

// Writes absent optional values as null; optional fields need an element in
// the array form.
struct Contract {
    std::uint16_t version = 0;
    IdentityId id;
    std::optional<std::string> note;
    Colour colour = Colour::red;
    bool operator==(const Contract&) const = default;
};

// Fields are declared in the order version, id, note, colour. That order fixes the array form's
// element positions and decides which missing field is reported first. Absent::null makes an empty
// note write as null rather than be left out, and the array form then needs all four elements.
constexpr auto json_record(type_tag<Contract>) {
    return record("Contract", Absent::null, required("version", &Contract::version), required("id", &Contract::id),
                  optional("note", &Contract::note), required("colour", &Contract::colour));
}

// Leaves absent values out; defaulted fields may be cut off the array form.
// The nonce stands outside its covered view.
struct Sealed {
    // Only version and nonce are required. The other three are defaulted, so an object that lacks
    // them still reads.
    std::uint16_t version = 0;
    std::optional<Timestamp> expires;
    std::vector<std::string> context;
    std::vector<std::uint8_t> nonce;
    std::set<Colour> colours;
    bool operator==(const Sealed&) const = default;
};

// omit_empty drops an empty context from the writers, while an empty colours set is still written
// as []. not_covered keeps nonce out of covered_value. With Absent::omitted, an absent expires is
// left out entirely.
constexpr auto json_record(type_tag<Sealed>) {
    return record("Sealed", Absent::omitted, required("version", &Sealed::version),
                  defaulted("expires", &Sealed::expires), defaulted("context", &Sealed::context).omit_empty(),
                  required("nonce", &Sealed::nonce).not_covered(), defaulted("colours", &Sealed::colours));
}

// Every field is defaulted, so "{}" reads as a default Bag. salt is a fixed 32-byte array, and
// level and big set u8 and u32 bounds.
struct Bag {
    std::map<IdentityId, Contract> items;
    std::map<DeviceId, IdentityId> owners;
    std::optional<Pair> pair;
    Solo solo = Solo::only;
    std::array<std::uint8_t, 32> salt{};
    std::uint8_t level = 0;
    std::uint32_t big = 0;
    bool operator==(const Bag&) const = default;
};

// Bag's only use of Absent::omitted here is for pair, the one optional field; it lets a null or
// missing pair read as none.
constexpr auto json_record(type_tag<Bag>) {
    return record("Bag", Absent::omitted, defaulted("items", &Bag::items), defaulted("owners", &Bag::owners),
                  defaulted("pair", &Bag::pair), defaulted("solo", &Bag::solo), defaulted("salt", &Bag::salt),
                  defaulted("level", &Bag::level), defaulted("big", &Bag::big));
}

// kId is the lowercase hyphenated form that identifiers are written back in. kOtherId sorts after
// it, so map-order checks can tell them apart.
constexpr std::string_view kId = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kOtherId = "fedcba98-7654-3210-fedc-ba9876543210";

// error holds the full to_string of the expected failure with its line and column, or "ok" when
// the read must succeed.
struct Case {
    std::string text;
    std::string error;
};

// Reduces a read to one string, so success and every failure can be compared with a single
// EXPECT_EQ.
template <class T>
std::string read_error(std::string_view text) {
    auto value = read_document<T>(text);
    if (value) return "ok";
    return value.error().to_string();
}

template <class T>
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(read_error<T>(c.text), c.error) << "document: " << c.text;
}

// note is pasted in unquoted, so callers pass JSON text such as "\"hi\"" or "5". With the fixed
// prefix, the note value starts at column 65.
std::string contract_text(std::string_view note = "null") {
    return "{\"version\":1,\"id\":\"" + std::string(kId) + "\",\"note\":" + std::string(note) + ",\"colour\":\"red\"}";
}

// All elements are "1" except the last, which is last. For example, count 3 gives "[1,1,7]".
// bytes_text(32) is 65 characters long: 31 "1," pairs, the "7" and two brackets.
std::string bytes_text(int count, std::string_view last = "7") {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i == count - 1 ? std::string(last) : "1") + (i + 1 < count ? "," : "");
    return text + "]";
}

// The repeated "extra" key is not a duplicate error, because only declared keys are checked for
// repeats. Undeclared values, nested ones included, are skipped whole.
TEST(RecordObjectForm, ReadsMembersInAnyOrderSkippingUndeclaredKeys) {
    auto plain = read_document<Contract>(contract_text("\"hi\""));
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(plain->note, "hi");
    auto shuffled = read_document<Contract>("{\"colour\":\"red\",\"extra\":{\"deep\":[1,{\"x\":null}]},\"note\":\"hi\","
                                            "\"id\":\"" + std::string(kId) + "\",\"extra\":0,\"version\":1}");
    ASSERT_TRUE(shuffled) << shuffled.error().to_string();
    EXPECT_EQ(*plain, *shuffled);
}

// Keys are matched exactly. Prefixes, extensions and a trailing space count as undeclared and are
// skipped, and note may be absent.
TEST(RecordObjectForm, KeysCloseToDeclaredNamesAreOtherKeys) {
    auto read = read_document<Contract>("{\"versio\":5,\"versions\":6,\"version\":1,\"i\":0,\"id\":\"" +
                                        std::string(kId) + "\",\"colour\":\"red\",\"colour \":7}");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->version, 1);
}

TEST(RecordObjectForm, MissingAndDuplicateFields) {
    const std::string id = "\"" + std::string(kId) + "\"";
    // A missing field is reported at the object's closing brace. For "{\"colour\":\"red\"}", which
    // is 16 characters long, that brace is column 16.
    check<Contract>({
        {"{}", "missing field `version` at line 1 column 2"},
        {"{ \n }", "missing field `version` at line 2 column 2"},
        // The first absent required field in declared order is named.
        {"{\"colour\":\"red\"}", "missing field `version` at line 1 column 16"},
        {"{\"version\":1,\"colour\":\"red\"}", "missing field `id` at line 1 column 28"},
        // An optional field may be absent.
        {"{\"version\":1,\"id\":" + id + ",\"colour\":\"red\"}", "ok"},
        // A repeated declared key fails before its value is read, even when
        // both values are equal.
        {"{\"version\":1,\"version\":1}", "duplicate field `version` at line 1 column 22"},
        {"{\"note\":null,\"note\":null}", "duplicate field `note` at line 1 column 19"},
        {"{\"version\":1,\"version\" : 1}", "duplicate field `version` at line 1 column 23"},
        {"{\"version\":1,\"version\":[}", "duplicate field `version` at line 1 column 22"},
    });
}

// The bad note "5" ends at column 65, where contract_text places the note value.
TEST(RecordObjectForm, OptionalFieldsReadNullOrAbsenceAsNone) {
    auto with_null = read_document<Contract>(contract_text("null"));
    ASSERT_TRUE(with_null);
    EXPECT_FALSE(with_null->note);
    EXPECT_EQ(read_error<Contract>(contract_text("5")),
              "invalid type: integer `5`, expected a string at line 1 column 65");
}

// In the array form, elements are matched to fields by declared position instead of by key.
TEST(RecordArrayForm, ReadsLikeTheObjectForm) {
    auto array = read_document<Contract>("[1,\"" + std::string(kId) + "\",\"hi\",\"red\"]");
    ASSERT_TRUE(array) << array.error().to_string();
    EXPECT_EQ(*array, *read_document<Contract>(contract_text("\"hi\"")));
}

TEST(RecordArrayForm, LengthErrors) {
    const std::string id = "\"" + std::string(kId) + "\"";
    // A fifth element is reported as trailing characters at that element, not as a length error.
    // Too few elements are reported at the closing bracket.
    check<Contract>({
        {"[]", "invalid length 0, expected struct Contract with 4 elements at line 1 column 2"},
        {"[1," + id + "]", "invalid length 2, expected struct Contract with 4 elements at line 1 column 42"},
        // Optional fields of this family need their element.
        {"[1," + id + ",null]", "invalid length 3, expected struct Contract with 4 elements at line 1 column 47"},
        {"[1," + id + ",null,\"red\"]", "ok"},
        {"[1," + id + ",null,\"red\",5]", "trailing characters at line 1 column 54"},
        {"[1," + id + ",null,\"red\",]", "trailing comma at line 1 column 54"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
    });
    check<Sealed>({
        // Defaulted fields take their defaults and reading goes on.
        {"[1]", "invalid length 3, expected struct Sealed with 5 elements at line 1 column 3"},
        {"[1,null,[],[9]]", "ok"},
    });
    // Four elements cover version through nonce. colours is cut off the end and takes its empty
    // default.
    auto cut = read_document<Sealed>("[1,\"2024-01-01T00:00:00Z\",[\"c\"],[9]]");
    ASSERT_TRUE(cut) << cut.error().to_string();
    EXPECT_TRUE(cut->colours.empty());
    EXPECT_EQ(cut->context, std::vector<std::string>{"c"});
}

// Scalars at the top level are refused with the record's name, but "x" is not a JSON value, so it
// gives a syntax error instead.
TEST(RecordKinds, WrongKindsNameTheRecord) {
    check<Contract>({
        {"5", "invalid type: integer `5`, expected struct Contract at line 1 column 1"},
        {" \"x\" ", "invalid type: string \"x\", expected struct Contract at line 1 column 4"},
        {"null", "invalid type: null, expected struct Contract at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct Contract at line 1 column 4"},
        {"-1.5", "invalid type: floating point `-1.5`, expected struct Contract at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
    });
}

// An enumeration reads from a name string or from a one-key object whose value is null. Names are
// case-sensitive, and any other shape reports "expected value".
TEST(Enumerations, StringAndObjectForms) {
    auto read_colour = [](std::string_view colour) {
        return read_error<Contract>("{\"version\":1,\"id\":\"" + std::string(kId) + "\",\"colour\":" +
                                    std::string(colour) + "}");
    };
    // The colour value starts at column 67 (0-based index 66).
    EXPECT_EQ(read_colour("\"light_blue\""), "ok");
    EXPECT_EQ(read_colour("{\"dark_green\":null}"), "ok");
    EXPECT_EQ(read_colour("{ \"red\" : null }"), "ok");
    EXPECT_EQ(read_colour("\"Red\""),
              "unknown variant `Red`, expected one of `red`, `light_blue`, `dark_green` at line 1 column 71");
    EXPECT_EQ(read_colour("{\"Red\":null}"),
              "unknown variant `Red`, expected one of `red`, `light_blue`, `dark_green` at line 1 column 72");
    EXPECT_EQ(read_colour("{\"red\":1}"), "invalid type: integer `1`, expected unit at line 1 column 74");
    EXPECT_EQ(read_colour("{\"red\":[]}"), "invalid type: sequence, expected unit at line 1 column 73");
    EXPECT_EQ(read_colour("{\"red\":null,\"light_blue\":null}"), "expected value at line 1 column 77");
    EXPECT_EQ(read_colour("{}"), "expected value at line 1 column 68");
    EXPECT_EQ(read_colour("{1:null}"), "key must be a string at line 1 column 68");
    EXPECT_EQ(read_colour("null"), "expected value at line 1 column 67");
    EXPECT_EQ(read_colour("0"), "expected value at line 1 column 67");
    EXPECT_EQ(read_colour("[\"red\"]"), "expected value at line 1 column 67");
    EXPECT_EQ(read_error<Contract>("{\"colour\":{\"red\":null"), "EOF while parsing an object at line 1 column 21");
}

// The message wording follows the name count: two names give "`a` or `b`" and one gives just
// "`only`". A null reads as none only for the optional pair, not for solo.
TEST(Enumerations, UnknownNameListsDeclaredNames) {
    check<Bag>({
        {"{\"pair\":\"c\"}", "unknown variant `c`, expected `a` or `b` at line 1 column 11"},
        {"{\"solo\":\"c\"}", "unknown variant `c`, expected `only` at line 1 column 11"},
        {"{\"pair\":null}", "ok"},
        {"{\"solo\":null}", "expected value at line 1 column 9"},
    });
}

// std::set orders by enumerator value, so input order and repeats do not survive. The writer emits
// red before dark_green.
TEST(Collections, SetsCollapseRepeatsIntoDeclarationOrder) {
    auto sealed = read_document<Sealed>(R"({"version":1,"nonce":[],"colours":["dark_green","red","dark_green"]})");
    ASSERT_TRUE(sealed) << sealed.error().to_string();
    EXPECT_EQ(sealed->colours, (std::set<Colour>{Colour::red, Colour::dark_green}));
    EXPECT_EQ(write_compact(*sealed), R"({"version":1,"nonce":[],"colours":["red","dark_green"]})");
    // A null is refused for collections even though these fields are defaulted. Only absence gives
    // the default.
    check<Sealed>({
        {R"({"version":1,"nonce":[],"colours":null})", "invalid type: null, expected a sequence at line 1 column 38"},
        {R"({"version":1,"nonce":[],"context":null})", "invalid type: null, expected a sequence at line 1 column 38"},
        {R"({"version":1,"nonce":[],"context":[1]})", "invalid type: integer `1`, expected a string at line 1 column 36"},
    });
}

// Bytes are read only as an array of integers from 0 to 255. A base64 string, a leading zero, a
// fraction or an exponent is refused, and 1e2 is reported as the float 100.0.
TEST(Collections, ByteStrings) {
    auto read_nonce = [](std::string_view nonce) {
        return read_error<Sealed>("{\"version\":1,\"nonce\":" + std::string(nonce) + "}");
    };
    // The nonce value starts at column 22 (0-based index 21).
    EXPECT_EQ(read_nonce("[0,1,255]"), "ok");
    EXPECT_EQ(read_nonce("[ 0 , 1 ,\n255 ]"), "ok");
    EXPECT_EQ(read_nonce("[1,256]"), "invalid value: integer `256`, expected u8 at line 1 column 27");
    EXPECT_EQ(read_nonce("[1,1000]"), "invalid value: integer `1000`, expected u8 at line 1 column 28");
    EXPECT_EQ(read_nonce("[-1]"), "invalid value: integer `-1`, expected u8 at line 1 column 24");
    EXPECT_EQ(read_nonce("[1.5]"), "invalid type: floating point `1.5`, expected u8 at line 1 column 25");
    EXPECT_EQ(read_nonce("[1e2]"), "invalid type: floating point `100.0`, expected u8 at line 1 column 25");
    EXPECT_EQ(read_nonce("[01]"), "invalid number at line 1 column 24");
    EXPECT_EQ(read_nonce("[\"1\"]"), "invalid type: string \"1\", expected u8 at line 1 column 25");
    EXPECT_EQ(read_nonce("[null]"), "invalid type: null, expected u8 at line 1 column 26");
    EXPECT_EQ(read_nonce("[1,]"), "trailing comma at line 1 column 25");
    EXPECT_EQ(read_nonce("[1 2]"), "expected `,` or `]` at line 1 column 25");
    EXPECT_EQ(read_nonce("[,1]"), "expected value at line 1 column 23");
    EXPECT_EQ(read_nonce("null"), "invalid type: null, expected a sequence at line 1 column 25");
    EXPECT_EQ(read_nonce("\"AAE=\""), "invalid type: string \"AAE=\", expected a sequence at line 1 column 27");

    // The mix of one-, two- and three-digit elements, plus a space before the last, checks that
    // digit counts vary within one array.
    auto nonce = read_document<Sealed>("{\"version\":1,\"nonce\":[0,9,10,99,100,255, 7]}");
    ASSERT_TRUE(nonce);
    EXPECT_EQ(nonce->nonce, (std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255, 7}));
}

// Long byte strings are decoded in runs over windows of the text. Every
// element form that a run leaves to the general reader is met at many
// positions, so that it falls on every place of a window.
TEST(Collections, LongByteStrings) {
    // The stride 167 is odd, so every byte value appears with mixed digit lengths. For example,
    // i=0 gives 13, i=1 gives 180 and i=2 gives 347 % 256 = 91.
    std::vector<std::uint8_t> bytes(10'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 167 + 13) % 256);
    Sealed sealed;
    sealed.version = 1;
    sealed.nonce = bytes;
    auto back = read_document<Sealed>(write_compact(sealed));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->nonce, bytes);
    // Room is reserved by the density of the first elements; a denser rest
    // grows it.
    std::vector<std::uint8_t> uneven(5'000, 200);
    uneven.resize(30'000, 7);
    sealed.nonce = uneven;
    back = read_document<Sealed>(write_compact(sealed));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->nonce, uneven);

    const auto nonce_text = [&](std::size_t count, std::string_view separator) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += std::to_string(bytes[i]) + std::string(separator);
        return text;
    };
    std::string spaced = "{\"version\":1,\"nonce\":[" + nonce_text(40, ",") + nonce_text(40, " ,\n") + "0, 00]}";
    EXPECT_EQ(read_error<Sealed>(spaced), "invalid number at line 41 column 5");
    // This erases the first character of "00]}", leaving "0, 0]}". That gives 40 + 40 + 2 = 82
    // valid elements.
    spaced.erase(spaced.size() - 4, 1);
    auto read = read_document<Sealed>(spaced);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->nonce.size(), 82u);

    // at is the 0-based index of the element's first character, so the reported column is at +
    // end. For "256", that is its last digit.
    struct Bad {
        std::string element;
        std::string message;
        std::size_t end;  // of the error, from the start of the element
    };
    const std::vector<Bad> bad{
        {"256", "invalid value: integer `256`, expected u8", 3},
        {"999", "invalid value: integer `999`, expected u8", 3},
        {"1000", "invalid value: integer `1000`, expected u8", 4},
        {"01", "invalid number", 2},
        {"1.5", "invalid type: floating point `1.5`, expected u8", 3},
        {"25e1", "invalid type: floating point `250.0`, expected u8", 4},
        {"-1", "invalid value: integer `-1`, expected u8", 2},
        {"7 8", "expected `,` or `]`", 3},
        {"", "expected value", 1},  // two commas in a row
    };
    // Shifting the bad element by k leading elements moves it through each position. The 40 clean
    // elements after it keep a full window of text ahead.
    for (std::size_t k = 0; k < 70; ++k) {
        for (const Bad& b : bad) {
            std::string text = "{\"version\":1,\"nonce\":[" + nonce_text(k, ",");
            const std::size_t at = text.size();
            text += b.element + "," + nonce_text(40, ",") + "0]}";
            EXPECT_EQ(read_error<Sealed>(text), b.message + " at line 1 column " + std::to_string(at + b.end))
                << "after " << k << " elements";
        }
    }
}

// Runs end at the closing bracket or at a trailing comma, and fixed arrays
// at their length, wherever these fall within a window of the text.
TEST(Collections, ByteStringsEndAnywhereInAWindow) {
    // The stride 89 gives values of varied width, so the closing bracket lands at shifting offsets
    // as count grows.
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 89 + 40) % 256);
    std::string elements;
    // The 80 spaces of padding keep text after the bracket, so the bracket can fall mid-window
    // rather than at the end of the input.
    for (std::size_t count = 1; count <= bytes.size(); ++count) {
        elements += (count > 1 ? "," : "") + std::to_string(bytes[count - 1]);
        const std::string head = "{\"version\":1,\"nonce\":[";
        const std::string padding(80, ' ');
        auto read = read_document<Sealed>(head + elements + "]" + padding + "}");
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->nonce, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
        const std::string trailing = head + elements + ",]" + padding + "}";
        // find returns the comma's 0-based index p. Column p + 2 is the closing bracket that
        // follows it, which is where the trailing comma is reported.
        EXPECT_EQ(read_error<Sealed>(trailing), "trailing comma at line 1 column " + std::to_string(trailing.find(",]") + 2));

        // salt is a std::array of 32 bytes. Exactly 32 elements read, while any more give trailing
        // characters.
        if (count < 32) continue;
        std::string salt = "{\"salt\":[" + elements + "]" + padding + "}";
        if (count == 32) {
            auto bag = read_document<Bag>(salt);
            ASSERT_TRUE(bag) << bag.error().to_string();
            EXPECT_TRUE(std::equal(bag->salt.begin(), bag->salt.end(), bytes.begin()));
        } else {
            std::size_t surplus = 9;  // after the 32nd element's comma
            // After 32 commas, surplus is the 0-based index of the 33rd element's first character.
            // The expected column, surplus + 1, is that character.
            for (int commas = 0; commas < 32; ++commas) surplus = salt.find(',', surplus) + 1;
            EXPECT_EQ(read_error<Bag>(salt), "trailing characters at line 1 column " + std::to_string(surplus + 1));
        }
    }
    // A byte string that is the whole document starts right after the
    // document's first byte.
    std::vector<std::uint8_t> whole(1000);
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<std::uint8_t>(i * 7);
    auto back = read_document<std::vector<std::uint8_t>>(write_compact(whole));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, whole);
}

// The widest vector decoder and the portable one take the same elements
// from the same text, plain or with any odd element at any place of a window.
TEST(Collections, ByteStringDecodersAgree) {
    std::string plain;
    for (std::size_t i = 0; i < 300; ++i) plain += std::to_string((i * 167 + 13) % 256) + ",";
    const std::vector<std::string> odd{"256", "999", "1000", "01", "1.5", "-1", "7 ", "", "0]", "255]", "]"};
    // text.insert puts the odd element at character offset 1 + 2 * at, stepping by six. The offset
    // does not follow element boundaries, so it can land inside a number.
    for (std::size_t at = 0; at < 200; at += 3) {
        for (const std::string& element : odd) {
            std::string text = "[" + plain;
            text.insert(1 + at * 2, element + ",");
            text += std::string(80, ' ');
            std::vector<std::uint8_t> best(400), portable(400);
            // A max of 7 stops both decoders early, and 400 lets them run until they halt
            // themselves. Both modes must report the same taken and end and write equal bytes.
            for (std::size_t max : {std::size_t{7}, std::size_t{400}}) {
                // Position 1 skips the opening bracket. Both modes write into separate 400-byte
                // buffers.
                const auto a = detail::decode_plain_run(text, 1, best.data(), max, detail::Vectors::widest);
                const auto b = detail::decode_plain_run(text, 1, portable.data(), max, detail::Vectors::portable);
                EXPECT_EQ(a.taken, b.taken) << at << " " << element;
                EXPECT_EQ(a.end, b.end) << at << " " << element;
                EXPECT_TRUE(std::equal(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(a.taken), portable.begin()));
            }
        }
    }
}

TEST(Collections, FixedByteArrays) {
    // Also with enough text after the array for it to be decoded in a run.
    for (const std::string& padding : {std::string(), std::string(72, ' ')}) {
        auto read_salt = [&](std::string_view salt) {
            return read_error<Bag>("{\"salt\":" + std::string(salt) + padding + "}");
        };
        // s31 is 63 characters long, so its closing bracket sits at column 8 + 63 = 71. That is
        // where the short length is reported.
        const std::string s31 = bytes_text(31), s32 = bytes_text(32), s33 = bytes_text(33);
        EXPECT_EQ(read_salt(s32), "ok");
        EXPECT_EQ(read_salt(s31), "invalid length 31, expected an array of length 32 at line 1 column " +
                                      std::to_string(8 + s31.size()));
        // The first surplus element is at fault.
        EXPECT_EQ(read_salt(s33), "trailing characters at line 1 column " + std::to_string(8 + s33.size() - 1));
        // The "256" element ends one column past where s32's last element would, at 8 + s32.size()
        // + 1, and is reported at that last digit.
        EXPECT_EQ(read_salt(bytes_text(32, "256")),
                  "invalid value: integer `256`, expected u8 at line 1 column " + std::to_string(8 + s32.size() + 1));
        // The string "x" ends at column 11. A non-array is refused by naming the fixed length.
        EXPECT_EQ(read_salt("\"x\""), "invalid type: string \"x\", expected an array of length 32 at line 1 column 11");
        auto bag = read_document<Bag>("{\"salt\":" + bytes_text(32, "255") + padding + "}");
        ASSERT_TRUE(bag);
        EXPECT_EQ(bag->salt[0], 1);
        EXPECT_EQ(bag->salt[31], 255);
    }
}

// Each width accepts its maximum and refuses one more. A negative number for an unsigned field is
// reported at its last digit, so "-5" ends at column 9.
TEST(Collections, IntegerWidths) {
    check<Bag>({
        {"{\"level\":255,\"big\":4294967295}", "ok"},
        {"{\"level\":256}", "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {"{\"big\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {"{\"big\":-5}", "invalid value: integer `-5`, expected u32 at line 1 column 9"},
    });
}

TEST(Collections, IdentifierKeyedMaps) {
    // This braced uppercase form and the unhyphenated lowercase key below parse to the same
    // identifier as kId.
    const std::string upper = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    auto bag = read_document<Bag>("{\"owners\":{\"" + upper + "\":\"" + std::string(kOtherId) +
                                  "\",\"0123456789abcdef0123456789abcdef\":\"" + std::string(kId) + "\"}}");
    ASSERT_TRUE(bag) << bag.error().to_string();
    ASSERT_EQ(bag->owners.size(), 1u);  // the same key twice: the last value wins
    EXPECT_EQ(bag->owners.begin()->second.to_string(), kId);
    // A key read in another spelling is written back in the lowercase hyphenated form.
    EXPECT_EQ(write_compact(bag->owners), "{\"" + std::string(kId) + "\":\"" + std::string(kId) + "\"}");

    // Keys out of order are still kept in key order.
    auto reversed = read_document<Bag>("{\"owners\":{\"" + std::string(kOtherId) + "\":\"" + std::string(kId) +
                                       "\",\"" + std::string(kId) + "\":\"" + std::string(kOtherId) + "\"}}");
    ASSERT_TRUE(reversed) << reversed.error().to_string();
    ASSERT_EQ(reversed->owners.size(), 2u);
    EXPECT_EQ(reversed->owners.begin()->first.to_string(), kId);

    auto bad_key = read_document<Bag>("{\"owners\":{\"nope\" :1}}");
    ASSERT_FALSE(bad_key);
    // The message is the UUID parser's own error text after a fixed prefix, so the test follows
    // whatever that parser reports.
    EXPECT_EQ(bad_key.error().message, "UUID parsing failed: " + contracts::parse_uuid("nope").error());
    EXPECT_EQ(bad_key.error().column, 18u);  // after the key and the white space that follows it
    check<Bag>({
        {"{\"owners\":[]}", "invalid type: sequence, expected a map at line 1 column 10"},
        {"{\"owners\":{\"" + std::string(kId) + "\":1}}",
         "invalid type: integer `1`, expected a formatted UUID string at line 1 column 51"},
        {"{\"items\":{\"" + std::string(kId) + "\":[]}}",
         "invalid length 0, expected struct Contract with 4 elements at line 1 column 51"},
    });
}

TEST(TextValues, IdentifiersAndTimestamps) {
    // The array form accepts an unhyphenated uppercase identifier and normalises it.
    auto id = read_document<Contract>("[1,\"" + std::string("0123456789ABCDEF0123456789ABCDEF") + "\",null,\"red\"]");
    ASSERT_TRUE(id) << id.error().to_string();
    EXPECT_EQ(id->id.to_string(), kId);

    auto bad_id = read_document<Contract>("[1,\"xyz\",null,\"red\"]");
    ASSERT_FALSE(bad_id);
    EXPECT_EQ(bad_id.error().message, "UUID parsing failed: " + contracts::parse_uuid("xyz").error());
    // The text-parsed value's error is placed at its closing quote, column 8 in "[1,\"xyz\"".
    EXPECT_EQ(bad_id.error().column, 8u);
    EXPECT_EQ(read_error<Contract>("[1,2]"), "invalid type: integer `2`, expected a formatted UUID string at line 1 column 4");

    auto bad_time = read_document<Sealed>(R"({"expires":"2024-13-01T00:00:00Z" })");
    ASSERT_FALSE(bad_time);
    EXPECT_EQ(bad_time.error().message, Timestamp::parse("2024-13-01T00:00:00Z").error().message());
    // The 22-character timestamp string starts at column 12 and ends at column 33. The message is
    // the timestamp parser's own.
    EXPECT_EQ(bad_time.error().column, 33u);
    EXPECT_EQ(read_error<Sealed>(R"({"expires":5})"), "invalid type: integer `5`, expected a string at line 1 column 12");
}

// A type of another library, read through its own text parser.
struct Code {
    std::string text;
    bool operator==(const Code&) const = default;
};
// parse rejects any text whose length is not 2, and format returns the stored text unchanged. The
// codec delegates to this pair.
struct CodeText {
    static std::expected<Code, error::CoreError> parse(std::string_view s) {
        if (s.size() != 2) return std::unexpected(error::CoreError::validation("code must be 2 characters"));
        return Code{std::string(s)};
    }
    static std::string format(const Code& c) { return c.text; }
};

}  // namespace

// This sits outside the unnamed namespace, because an explicit specialization of codec must be
// declared in a namespace that encloses the template.
template <>
struct codec<Code> : text_codec<Code, CodeText> {};

namespace {

struct Coded {
    Code code;
    bool operator==(const Coded&) const = default;
};
// Absent::null with a single required field keeps the record as small as possible, so only the
// codec path is under test.
constexpr auto json_record(type_tag<Coded>) { return record("Coded", Absent::null, required("code", &Coded::code)); }

// The parser's validation error comes through with a "validation failed:" prefix at the closing
// quote, column 13. A non-string is refused before the parser runs.
TEST(TextValues, ExtensionCodecUsesTheParserMessage) {
    check<Coded>({
        {R"({"code":"ab"})", "ok"},
        {R"({"code":"abc"})", "validation failed: code must be 2 characters at line 1 column 13"},
        {R"({"code":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
    });
    EXPECT_EQ(write_compact(Coded{Code{"xy"}}), R"({"code":"xy"})");
}

TEST(RecordWriters, FamiliesWriteAbsentValuesDifferently) {
    auto id = IdentityId::parse(kId).value();
    const Contract contract{1, id, std::nullopt, Colour::light_blue};
    EXPECT_EQ(write_compact(contract),
              "{\"version\":1,\"id\":\"" + std::string(kId) + "\",\"note\":null,\"colour\":\"light_blue\"}");
    // to_value builds a generic value whose keys come out sorted, unlike the declared order that
    // write_compact keeps.
    EXPECT_EQ(write_compact(to_value(contract)),
              "{\"colour\":\"light_blue\",\"id\":\"" + std::string(kId) + "\",\"note\":null,\"version\":1}");

    const Sealed sealed{2, std::nullopt, {}, {1, 2}, {}};
    // expires is absent and context is empty, so both are left out. colours is written as []
    // because it has no omit_empty.
    EXPECT_EQ(write_compact(sealed), R"({"version":2,"nonce":[1,2],"colours":[]})");
    EXPECT_EQ(write_compact(to_value(sealed)), R"({"colours":[],"nonce":[1,2],"version":2})");
    // The pretty form indents by two spaces per level and writes ": " after keys. An empty array
    // stays on one line.
    EXPECT_EQ(write_pretty(sealed), "{\n  \"version\": 2,\n  \"nonce\": [\n    1,\n    2\n  ],\n  \"colours\": []\n}");

    const Sealed full{2, Timestamp::from_unix(0), {"a"}, {}, {Colour::red}};
    EXPECT_EQ(write_compact(full),
              R"({"version":2,"expires":"1970-01-01T00:00:00Z","context":["a"],"nonce":[],"colours":["red"]})");
}

TEST(RecordWriters, CoveredViewWritesEveryCoveredFieldWhateverItHolds) {
    const Sealed sealed{2, std::nullopt, {}, {1, 2}, {}};
    // covered_value leaves out nonce and writes every other field in sorted key order. An absent
    // expires becomes null and the empty context becomes [], despite omit_empty.
    EXPECT_EQ(write_compact(covered_value(sealed)), R"({"colours":[],"context":[],"expires":null,"version":2})");
    const Sealed full{2, Timestamp::from_unix(0), {"a"}, {9}, {Colour::red}};
    EXPECT_EQ(write_compact(covered_value(full)),
              R"({"colours":["red"],"context":["a"],"expires":"1970-01-01T00:00:00Z","version":2})");
}

TEST(RecordWriters, RoundTripsThroughEveryForm) {
    Bag bag;
    auto id = IdentityId::parse(kId).value();
    // The note mixes a UTF-8 two-byte character with the control byte 0x1f, so it needs escaping.
    // level and big hold their type maxima.
    bag.items[id] = Contract{7, id, "n\xC3\xA9\x1f", Colour::dark_green};
    bag.owners[DeviceId::parse(kOtherId).value()] = id;
    bag.pair = Pair::b;
    bag.salt.fill(200);
    bag.level = 255;
    bag.big = 4294967295u;
    test_support::expect_round_trips(bag);
}

// Plain hooks: strings and generic values as the compact writer has them; a
// floating-point value is refused.
struct PlainHooks {
    void string(Writer& w, std::string_view text) { w.string(text); }
    // The value is written before the check, and the text is discarded once the hook refuses.
    bool value(Writer& w, const Value& value) {
        write_value(w, value);
        return !value.is_float();
    }
};

// A record that holds a generic value.
struct Tagged {
    std::string zeta;
    Value extra;
    std::optional<Bag> bag;
    bool operator==(const Tagged&) const = default;
};

constexpr auto json_record(type_tag<Tagged>) {
    return record("Tagged", Absent::omitted, required("zeta", &Tagged::zeta), required("extra", &Tagged::extra),
                  defaulted("bag", &Tagged::bag));
}

// The covered variant applies only to record types. Anything else, such as a vector, always goes
// through write_ordered. A refusal yields "stopped".
template <class T>
std::string ordered(const T& value, bool covered = false) {
    Writer w;
    PlainHooks hooks;
    bool ok = false;
    if constexpr (has_record<T>) ok = covered ? write_covered_ordered(w, value, hooks) : write_ordered(w, value, hooks);
    else ok = write_ordered(w, value, hooks);
    return ok ? w.take() : "stopped";
}

// The ordered form is the text of the generic value, written without it.
TEST(RecordWriters, OrderedFormIsTheGenericValuesText) {
    auto id = IdentityId::parse(kId).value();
    const Contract contract{1, id, std::nullopt, Colour::light_blue};
    const Sealed sealed{2, std::nullopt, {}, {1, 2}, {}};
    // The two-element sets and vectors check ordering inside collections as well as across keys.
    const Sealed full{2, Timestamp::from_unix(0, 5), {"a", "b"}, {9}, {Colour::red, Colour::dark_green}};
    Bag bag;
    bag.items[id] = Contract{7, id, "n\xC3\xA9\x1f\"", Colour::dark_green};
    // A default IdentityId joins kId as a second map key, and the quote in the first note must be
    // escaped.
    bag.items[IdentityId{}] = contract;
    bag.owners[DeviceId::parse(kOtherId).value()] = id;
    bag.pair = Pair::b;
    bag.salt.fill(200);
    // The Object's keys are given as "b" then "a", so the ordered writer must match whatever key
    // order to_value produces.
    const Tagged tagged{"z", Value(Object{{"b", Array{1, "x"}}, {"a", nullptr}}), bag};

    EXPECT_EQ(ordered(contract), write_compact(to_value(contract)));
    EXPECT_EQ(ordered(sealed), write_compact(to_value(sealed)));
    EXPECT_EQ(ordered(full), write_compact(to_value(full)));
    EXPECT_EQ(ordered(Bag{}), write_compact(to_value(Bag{})));
    EXPECT_EQ(ordered(bag), write_compact(to_value(bag)));
    EXPECT_EQ(ordered(tagged), write_compact(to_value(tagged)));
    const std::vector<Tagged> list{tagged, Tagged{}};
    EXPECT_EQ(ordered(list), write_compact(to_value(list)));
    // With covered set, the writer must match covered_value, including the missing nonce.
    for (const Sealed& s : {sealed, full}) EXPECT_EQ(ordered(s, true), write_compact(covered_value(s)));
    EXPECT_EQ(ordered(tagged, true), write_compact(covered_value(tagged)));

    // A hook that refuses stops the writing.
    EXPECT_EQ(ordered(Tagged{"z", Value(0.5), std::nullopt}), "stopped");
}

}  // namespace
}  // namespace selvarind::json
