/*
 * Checks BLAKE3 against reference digests and the parsing of both labels with either digit case.
 * It also runs a table of rejected texts against their exact messages. Finally it covers the JSON
 * codec, including how parse errors come back with a line and column.
 */
#include "selvarind/crypto/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace selvarind::crypto::hash {
namespace {

// The BLAKE3 digest of empty input, as the first test asserts. Elsewhere it serves as any
// well-formed 64-digit digest, whatever the label.
const std::string kDigits = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

TEST(Blake3Hash, MatchesReferenceDigests) {
    // Reference values from b3sum.
    EXPECT_EQ(blake3_hash(std::string_view("")).to_string(), "blake3:" + kDigits);
    EXPECT_EQ(blake3_hash(std::string_view("abc")).to_hex(),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(ContentHashParse, AcceptsBothAlgorithmsAndEitherCase) {
    // Upper-case digits are accepted and written back lower-case. The sha256 label survives even
    // though nothing here computes SHA-256.
    auto upper = ContentHash::parse("sha256:" + std::string("AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262"));
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->algorithm(), HashAlgorithm::Sha256);
    EXPECT_EQ(upper->to_string(), "sha256:" + kDigits);

    auto blake = ContentHash::parse("blake3:" + kDigits);
    ASSERT_TRUE(blake.has_value());
    // The defaulted comparison covers both algorithm and digest, so this also checks that the
    // parsed label is Blake3.
    EXPECT_EQ(*blake, blake3_hash(std::string_view("")));
}

struct Rejected {
    std::string text;
    std::string message;
};

class ContentHashRejects : public testing::TestWithParam<Rejected> {};

TEST_P(ContentHashRejects, WithItsMessage) {
    auto parsed = ContentHash::parse(GetParam().text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), GetParam().message);
}

// A two-character bad pair plus these 62 digits makes exactly 64 characters, so the length check
// passes and decoding reaches the bad pair.
const std::string k62 = kDigits.substr(0, 62);

// Each case stops at one check. "md5:xyz" has a 3-character digest yet reports the algorithm. In
// the 58-digit case, pairs 0 to 28 are good and pair 29, a "0" followed by the first byte of a
// three-byte character, is not UTF-8, so it wins over the later "zz". In the 60-digit case, pair
// 30 "zz" fails as hex before the two-byte pair 31 is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentHashRejects,
    testing::Values(
        Rejected{kDigits, "validation failed: content hash must be 'algorithm:hex', got \"" + kDigits + "\""},
        Rejected{"a\"b", "validation failed: content hash must be 'algorithm:hex', got \"a\\\"b\""},
        Rejected{"BLAKE3:" + kDigits, "unknown or rejected algorithm: BLAKE3"},
        Rejected{":" + kDigits, "unknown or rejected algorithm: "},
        Rejected{" blake3:" + kDigits, "unknown or rejected algorithm:  blake3"},
        // The algorithm is judged before the digest.
        Rejected{"md5:xyz", "unknown or rejected algorithm: md5"},
        Rejected{"blake3:" + kDigits.substr(1), "validation failed: content hash digest must be 64 hex characters, got 63"},
        Rejected{"blake3:" + kDigits + "0", "validation failed: content hash digest must be 64 hex characters, got 65"},
        Rejected{"blake3:zz" + k62, "validation failed: invalid hex in content hash: \"zz\""},
        // Splitting happens at the first colon only.
        Rejected{"blake3:a:" + k62, "validation failed: invalid hex in content hash: \"a:\""},
        // A two-byte character filling a pair exactly is text, but not hex.
        Rejected{"blake3:\xC3\xA9" + k62, "validation failed: invalid hex in content hash: \"\xC3\xA9\""},
        // The first failing pair decides, wherever it is.
        Rejected{"blake3:" + kDigits.substr(0, 60) + "zz\xC3\xA9", "validation failed: invalid hex in content hash: \"zz\""},
        Rejected{"blake3:" + kDigits.substr(0, 58) + "0\xE2\x82\xACzz", "validation failed: content hash digest is not ASCII"},
        // A three-byte character is cut by the pair boundary.
        Rejected{"blake3:0\xE2\x82\xAC" + kDigits.substr(0, 60), "validation failed: content hash digest is not ASCII"}));

}  // namespace
}  // namespace selvarind::crypto::hash

namespace selvarind::crypto::hash {
namespace {

TEST(ContentHashJson, IsTheDisplayTextAsAString) {
    ContentHash hash = blake3_hash(std::string_view(""));
    EXPECT_EQ(json::write_compact(hash), "\"blake3:" + kDigits + "\"");
    EXPECT_EQ(json::to_value(hash), json::Value("blake3:" + kDigits));
    auto read = json::read_document<ContentHash>("\"sha256:" + kDigits + "\"");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->algorithm(), HashAlgorithm::Sha256);
}

TEST(ContentHashJson, ParserFailuresBecomeReadingErrors) {
    auto text_error = [](std::string_view document) {
        auto read = json::read_document<ContentHash>(document);
        return read ? std::string("read") : read.error().to_string();
    };
    // Each position is the last character of the offending value. The 8-character md5 text ends at
    // column 8, the 11-character blake3 text at column 11, and null at column 4.
    EXPECT_EQ(text_error("\"md5:00\""), "unknown or rejected algorithm: md5 at line 1 column 8");
    EXPECT_EQ(text_error("\"blake3:00\""),
              "validation failed: content hash digest must be 64 hex characters, got 2 at line 1 column 11");
    EXPECT_EQ(text_error("7"), "invalid type: integer `7`, expected a string at line 1 column 1");
    EXPECT_EQ(text_error("null"), "invalid type: null, expected a string at line 1 column 4");
}

}  // namespace
}  // namespace selvarind::crypto::hash
