// The credential scrambler and its 6-bit text encoding, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "settings/tam_rtl.h"

namespace lnt {
namespace {

using namespace std::string_literals;

// A pair that must hold both ways: Encode64 turns bytes into text, and Decode64 turns that text
// back into the same bytes.
struct EncodeCase {
    std::string bytes;
    std::string text;
};

// Six bits at a time, lowest first, from the group's bytes taken least significant first.
const EncodeCase kEncodeCases[] = {
    {"", ""},
    {"a", "hB"},           // 0x61: 100001 -> 'h', 01 -> 'B'
    {"ab", "hJG"},         // 0x6261
    {"abc", "hJ2Y"},
    {"abcd", "hJ2YkB"},    // a second, one-byte group
    {"\0"s, "AA"},
    {"\xff\xff\xff", "////"},
    {"\xff", "/D"},        // only 8 bits: the second character holds the top 2
};

TEST(Encode64, EncodesEachGroupLowBitsFirst) {
    for (const auto& c : kEncodeCases) {
        EXPECT_EQ(Encode64(c.bytes), c.text) << "bytes of length " << c.bytes.size();
        EXPECT_EQ(Decode64(c.text), c.bytes) << c.text;
    }
}

// Groups hold one to three bytes, and each yields one character more than its byte count.
TEST(Encode64, GroupOfNBytesGivesNPlusOneCharacters) {
    EXPECT_EQ(EncodeGroup64("x").size(), 2u);
    EXPECT_EQ(EncodeGroup64("xy").size(), 3u);
    EXPECT_EQ(EncodeGroup64("xyz").size(), 4u);
}

struct DecodeCase {
    const char* why;
    std::string text;
    std::string bytes;
};

// Malformed text never fails. Short trailing groups, characters outside the alphabet and surplus
// high bits all decode to something fixed.
const DecodeCase kDecodeCases[] = {
    {"a last group of one character adds nothing", "hJ2YQ", "abc"},
    {"a lone character adds nothing", "Q", ""},
    {"a group outside the alphabet is three zero bytes", "= =\xe9", "\0\0\0"s},
    {"a stray character decodes like 'A'", "h=", "\x21"},
    {"bits above the group's bytes are dropped", "//", "\xff"},
    {"three characters give two bytes", "hJG", "ab"},
};

TEST(Decode64, GroupLengthsAndStrayCharacters) {
    for (const auto& c : kDecodeCases) EXPECT_EQ(Decode64(c.text), c.bytes) << c.why;
    // A one-character group carries fewer than 8 bits, so it gives no byte. Four characters give
    // all three bytes of a full group.
    EXPECT_EQ(DecodeGroup64("A"), "");
    EXPECT_EQ(DecodeGroup64("hJ2Y"), "abc");
}

// Worked by hand: key 0x1234, K := (R + K) * 3 + 5 mod 65536; the fourth byte needs the wrap.
TEST(ScrambleString, FeedsBackTheScrambledByteIn16Bits) {
    const ScrambleParams p{3, 5};
    // Scrambling keeps the length, four bytes in and four out, and UnscrambleString with the same
    // key and parameters reverses it.
    EXPECT_EQ(ScrambleString("ABCD", 0x1234, p), "\x53\x75\xeb\xbf");
    EXPECT_EQ(UnscrambleString("\x53\x75\xeb\xbf", 0x1234, p), "ABCD");
}

TEST(EncryptString, EmptyStaysEmptyAndLengthsGrowByGroups) {
    const ScrambleParams p{0x9c3b, 0x1e7d};
    EXPECT_EQ(EncryptString("", 0xbeef, p), "");
    EXPECT_EQ(DecryptString("", 0xbeef, p), "");
    // Indexed by plaintext length. Four bytes make one full group of 3 (4 characters) plus a group
    // of 1 (2 characters), which gives 6.
    const std::size_t expected[] = {0, 2, 3, 4, 6};
    for (std::size_t n = 1; n <= 4; ++n) EXPECT_EQ(EncryptString(std::string(n, 'q'), 0xbeef, p).size(), expected[n]);
}

struct KeySet {
    std::uint16_t key;
    ScrambleParams params;
};

// The sets include the lowest and highest values of the key and parameters, so feedback that wraps
// past 16 bits is exercised.
const KeySet kKeySets[] = {
    {0x0000, {0x0000, 0x0000}},
    {0xffff, {0xffff, 0xffff}},
    {0x4a21, {0x9c3b, 0x1e7d}},
    {0x8001, {0x0001, 0x8000}},
};

TEST(EncryptString, RoundTripsEveryLengthAndEveryByteUnderSeveralKeys) {
    for (const auto& ks : kKeySets) {
        for (std::size_t len = 0; len <= 40; ++len) {
            std::string plain;
            // Bytes depend on both position and length, so each length gets its own content.
            for (std::size_t i = 0; i < len; ++i) plain += static_cast<char>((i * 37 + len) & 0xff);
            std::string stored = EncryptString(plain, ks.key, ks.params);
            // Encrypted text never contains '=', whatever the length.
            for (char ch : stored) EXPECT_NE(ch, '=') << "no fill characters";
            EXPECT_EQ(DecryptString(stored, ks.key, ks.params), plain) << "key " << ks.key << " length " << len;
        }
        std::string all;
        // Every byte value from 0 to 255 must survive the round trip.
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        EXPECT_EQ(DecryptString(EncryptString(all, ks.key, ks.params), ks.key, ks.params), all);
    }
}

TEST(DecryptString, OtherKeyGivesOtherBytesWithoutError) {
    const ScrambleParams p{0x9c3b, 0x1e7d};
    std::string stored = EncryptString("secret", 0x1111, p);
    // Decrypting with the wrong key raises no error and returns something of the same length, but
    // different content.
    std::string wrong = DecryptString(stored, 0x2222, p);
    EXPECT_EQ(wrong.size(), 6u);
    EXPECT_NE(wrong, "secret");
}

}  // namespace
}  // namespace lnt
