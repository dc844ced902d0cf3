// String escaping and the compact and pretty layouts, shown on generic values;
// the direct forms of byte arrays, UUIDs and instants; wiping growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "selvarind/contracts/uuid.hpp"
#include "selvarind/json/byte_text.hpp"
#include "selvarind/json/number_text.hpp"
#include "selvarind/json/writer.hpp"
#include "tests/support/released_memory.hpp"

namespace selvarind::json {
namespace {

// Appends to an empty string, so the result is exactly the quoted form and nothing else.
std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

TEST(WriterStrings, EscapesOnlyQuotesBackslashesAndControlBytes) {
    EXPECT_EQ(quoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(quoted("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    EXPECT_EQ(quoted(std::string_view("\x00\x01\x0b\x1f", 4)), R"("\u0000\u0001\u000b\u001f")");
    // Solidus, DEL, U+2028 and other non-ASCII text stay raw.
    EXPECT_EQ(quoted("/\x7f\xE2\x80\xA8\xC3\xA9"), "\"/\x7f\xE2\x80\xA8\xC3\xA9\"");
    // Empty text still gets its pair of quotes.
    EXPECT_EQ(quoted(""), "\"\"");
}

// Members are given in the order b, a, none, so the output shows the map's own order rather than
// insertion order. The empty object and array show {} and [].
Value sample() {
    Object inner{{"list", Array{Value(1), Value(-2), Value(true), Value(nullptr)}}, {"empty", Object{}}};
    return Value(Object{{"b", Value("x")}, {"a", Value(std::move(inner))}, {"none", Array{}}});
}

TEST(WriterLayout, CompactHasNoWhiteSpaceAndKeysInByteOrder) {
    EXPECT_EQ(write_compact(sample()), R"({"a":{"empty":{},"list":[1,-2,true,null]},"b":"x","none":[]})");
    // Keys sort by byte: 'Z' (0x5A) comes before 'a' (0x61), which comes before 0xC3. So "é" comes
    // last even though it was given first.
    EXPECT_EQ(write_compact(Value(Object{{"\xC3\xA9", Value(1)}, {"Z", Value(2)}, {"a", Value(3)}})),
              "{\"Z\":2,\"a\":3,\"\xC3\xA9\":1}");
}

TEST(WriterLayout, PrettyIndentsByTwoSpacesWithoutFinalNewline) {
    EXPECT_EQ(write_pretty(sample()),
              "{\n"
              "  \"a\": {\n"
              "    \"empty\": {},\n"
              "    \"list\": [\n"
              "      1,\n"
              "      -2,\n"
              "      true,\n"
              "      null\n"
              "    ]\n"
              "  },\n"
              "  \"b\": \"x\",\n"
              "  \"none\": []\n"
              "}");
    // An empty container at top level stays on one line, and a lone scalar gets no indentation.
    EXPECT_EQ(write_pretty(Value(Array{})), "[]");
    EXPECT_EQ(write_pretty(Value(7)), "7");
}

TEST(WriterLayout, ByteArraysInBothStyles) {
    // The values sit at the digit-count boundaries 9/10 and 99/100, where the text of an element
    // goes from one to two to three digits.
    const std::uint8_t bytes[] = {0, 9, 10, 99, 100, 255};
    Writer compact;
    compact.byte_array(bytes, 6);
    EXPECT_EQ(compact.take(), "[0,9,10,99,100,255]");
    Writer empty;
    empty.byte_array(bytes, 0);
    EXPECT_EQ(empty.take(), "[]");
    Writer pretty(Writer::Style::pretty);
    pretty.begin_object();
    pretty.key("k");
    pretty.byte_array(bytes, 2);
    pretty.key("e");
    pretty.byte_array(bytes, 0);
    pretty.end_object();
    // In pretty style a byte array is laid out like any other array, one element per line, while
    // an empty one stays [].
    EXPECT_EQ(pretty.take(), "{\n  \"k\": [\n    0,\n    9\n  ],\n  \"e\": []\n}");
}

TEST(WriterLayout, CompactByteArraysMatchTheGenericForm) {
    std::vector<std::uint8_t> bytes;
    // The 512 bytes run up and then down, so every value 0–255 appears twice.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    for (int i = 255; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t size : {0u, 1u, 2u, 3u, 100u, 512u}) {
        Array generic;
        for (std::size_t i = 0; i < size; ++i) generic.emplace_back(std::uint64_t{bytes[i]});
        const std::string expected = "{\"k\":" + write_compact(Value(std::move(generic))) + "}";
        Writer w;
        w.begin_object();
        w.key("k");
        w.byte_array(bytes.data(), size);
        w.end_object();
        EXPECT_EQ(w.text(), expected) << size;
        // byte_array_text_size counts only the array. The expected text adds {"k": (5 bytes) and }
        // (1 byte), hence the 6. For size 0 that is 8 − 6 = 2, the length of "[]".
        EXPECT_EQ(byte_array_text_size(bytes.data(), size), expected.size() - 6) << size;
    }
}

// The widest vector encoder writes what the portable one writes, for every
// byte value at every place of its sixteen-byte steps.
TEST(WriterLayout, ByteElementEncodersAgree) {
    // The values 0–255 repeat 17 times, for 4352 bytes in all.
    std::vector<std::uint8_t> bytes(256 * 17);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 256);
    // 15/16 and 63/64/65 sit on either side of the step boundaries, so both full steps and
    // leftover tails run.
    for (std::size_t size : {0u, 15u, 16u, 63u, 64u, 65u, 100u, 256u * 17}) {
        // Each byte needs at most four characters ("255,"), and 64 bytes are added as headroom.
        std::string widest(4 * size + 64, '\0'), portable(4 * size + 64, '\0');
        const char* a = detail::write_elements(widest.data(), bytes.data(), size, detail::Vectors::widest);
        const char* b = detail::write_elements(portable.data(), bytes.data(), size, detail::Vectors::portable);
        // Only the text up to each returned end pointer is compared; the zero-filled rest is
        // ignored.
        EXPECT_EQ(std::string_view(widest.data(), a), std::string_view(portable.data(), b)) << size;
    }
}

TEST(WriterTextForms, UuidsAsTheirTypePrintsThem) {
    // The three UUIDs are all zeros, all 0xff, and a mixed pattern.
    contracts::Uuid uuids[3]{};
    uuids[1].bytes.fill(0xff);
    for (std::size_t i = 0; i < 16; ++i) uuids[2].bytes[i] = static_cast<std::uint8_t>(i * 17 + 3);
    for (const auto& uuid : uuids) {
        const std::string text = contracts::format_uuid(uuid);
        Writer w;
        w.begin_array();
        w.element();
        w.uuid(uuid.bytes);
        w.end_array();
        w.begin_object();
        w.uuid_key(uuid.bytes);
        w.uint(1);
        w.end_object();
        // Both values go into one writer, back to back at top level with no separator, so the
        // expected text is just the two forms joined.
        EXPECT_EQ(w.text(), "[\"" + text + "\"]{\"" + text + "\":1}");
    }
}

TEST(WriterTextForms, InstantsAsTheirTypePrintsThem) {
    using contracts::Timestamp;
    std::vector<Timestamp> instants{
        Timestamp::from_unix(0),
        Timestamp::from_unix(-1, 999'999'999),
        Timestamp::from_unix(1'700'000'000, 500'000'000),
        Timestamp::from_unix(951'868'799, 1),            // 2000-02-29T23:59:59
        Timestamp::from_unix(1'709'251'199, 120'000'000),  // 2024-02-29T23:59:59
        Timestamp::from_unix(-62'167'219'200),           // 0000-01-01T00:00:00
        Timestamp::from_unix(-62'167'219'201),           // before year 0: no date text
        Timestamp::min(),
        Timestamp::max(),
    };
    // A 64-bit linear congruential step from a fixed seed gives the same 2000 instants on every
    // run.
    std::uint64_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // After the shift 44 bits are left, so the value is non-negative. The result falls from
        // −62,000,000,000 up to just under 253,000,000,000 seconds.
        const auto seconds = static_cast<std::int64_t>(x >> 20) % 315'000'000'000 - 62'000'000'000;
        // Every third instant gets a nonzero nanosecond, so forms both with and without a fraction
        // are checked.
        instants.push_back(Timestamp::from_unix(seconds, i % 3 == 0 ? static_cast<std::uint32_t>(x % 1'000'000'000) : 0));
    }
    for (const auto& t : instants) {
        Writer w;
        w.timestamp(t);
        std::string expected = "\"";
        expected += t.to_rfc3339();
        expected += '"';
        EXPECT_EQ(w.text(), expected) << t.unix_seconds() << " " << t.nanosecond();
    }
}

// Collects what a streaming writer hands over, chunk by chunk.
struct Collect final : Sink {
    // Everything handed over, joined in order.
    std::string text;
    // How many times write() was called.
    std::size_t chunks = 0;
    void write(std::string_view chunk) override {
        text += chunk;
        ++chunks;
    }
};

// A streaming writer hands over, chunk by chunk, exactly the text that a
// string-backed writer builds: with values longer than its chunk, byte
// arrays that span many chunks and byte strings given a piece at a time.
TEST(WriterStreaming, SinkReceivesTheSameText) {
    std::vector<std::uint8_t> bytes(100'000);
    // The pattern mixes i/256 into i*7, so it does not repeat every 256 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // 5000 bytes is longer than the 1-, 100- and 4096-byte chunks, so one string has to span
    // chunks.
    const std::string long_text(5000, 'q');
    const auto write = [&](Writer& w) {
        w.begin_object();
        w.plain_key("bytes");
        w.byte_array(bytes.data(), bytes.size());
        w.key("text");
        w.string(long_text);
        w.plain_key("pieces");
        w.begin_array();
        // 3333 does not divide 100,000: thirty pieces cover 99,990 bytes and the last piece is 10
        // bytes.
        for (std::size_t at = 0; at < bytes.size(); at += 3333)
            w.byte_elements(bytes.data() + at, std::min<std::size_t>(3333, bytes.size() - at));
        // A zero-length call after some elements must add nothing, not even a comma.
        w.byte_elements(bytes.data(), 0);
        w.end_array();
        w.plain_key("empty");
        w.begin_array();
        // A zero-length call as the only content must leave the array as [].
        w.byte_elements(bytes.data(), 0);
        w.end_array();
        // The object is closed with raw text instead of end_object(); the expectation on the next
        // line shows the result ends well-formed.
        w.raw("}");
    };
    Writer whole;
    write(whole);
    EXPECT_TRUE(whole.text().ends_with(R"(,"empty":[]})"));
    // Each byte array's elements take at most four characters, so the whole text stays under about
    // 800,000 bytes. The 1 MiB chunk is therefore larger than the whole document.
    for (std::size_t chunk : {1u, 100u, 4096u, 1u << 20}) {
        Collect sink;
        Writer streaming(sink, chunk);
        write(streaming);
        // Without flush() the buffered tail would never reach the sink.
        streaming.flush();
        EXPECT_EQ(sink.text, whole.text()) << chunk;
        // Small chunks must give many hand-overs, which proves the text was streamed rather than
        // delivered once at the end.
        if (chunk < 4096) {
            EXPECT_GT(sink.chunks, 10u) << chunk;
        }
    }
}

// A writer of secrets grows many times; the buffers it leaves behind must
// not hold them. A plain writer shows that the check sees such copies.
TEST(WriterGrowth, WipingLeavesNoCopyInReleasedBuffers) {
    constexpr std::string_view kSecret = "seed-0f1e2d3c4b5a";
    for (const auto growth : {Writer::Growth::plain, Writer::Growth::wiping}) {
        test_support::ReleasedMemoryWatch watch(kSecret);
        {
            // The writer lives only inside this block, so its destruction, and any final wipe,
            // happens while the watch is still active.
            Writer w(Writer::Style::compact, growth);
            w.begin_array();
            w.element();
            w.string(kSecret);
            // Fifty thousand numbers grow the text to hundreds of kilobytes, forcing many
            // reallocations after the secret is written.
            for (std::uint64_t i = 0; i < 50'000; ++i) {
                w.element();
                w.uint(i);
            }
            w.end_array();
        }
        if (growth == Writer::Growth::plain) {
            // Plain growth must leave the secret in more than three freed buffers, which shows the
            // watch can see such copies.
            EXPECT_GT(watch.releases(), 3);
        } else {
            EXPECT_EQ(watch.releases(), 0);
        }
    }
}

TEST(NumberText, ShortestDigitsWithExponentsOutsideTheUsualRange) {
    // The cases sit on both sides of the switch to exponents: 0.00001 is plain but 1e-6 is not,
    // and 1e15 is plain but 1e16 is not. Integral values keep ".0", and negative zero keeps its
    // sign.
    const std::pair<double, std::string> cases[] = {
        {1.0, "1.0"},   {1.5, "1.5"},   {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1e-6"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"}, {1.25e-7, "1.25e-7"}, {-2.5e20, "-2.5e20"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {123456.789, "123456.789"},
        {1e21, "1e21"}, {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(float_json_text(value), text) << value;
    // A non-finite double is written as null, checked here through the generic value path.
    EXPECT_EQ(write_compact(Value(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace selvarind::json
