/*
 * Checks the SHA-1 and Base64 code behind the WebSocket handshake against fixed answers. Digests
 * are compared as lowercase hex through Sha1Hex, while the encoder is fed 20-byte arrays directly.
 * The last test chains the two as a handshake does, hashing key and GUID and then encoding the raw
 * digest rather than its hex.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server/sha1_base64.h"

namespace {

using vantorra::Base64Encode20;
using vantorra::Sha1;

std::string Hex(const std::uint8_t* d, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // High half first, so the byte 0xda becomes "da", the order in which digests are printed.
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string Sha1Hex(const std::string& in) {
    std::uint8_t d[20];
    Sha1(in.data(), in.size(), d);
    return Hex(d, 20);
}

struct Sha1Case {
    const char* name;
    std::string input;
    const char* digest;
};

// FIPS 180-4 / RFC 3174 examples, then lengths around the block edges:
// 55 bytes still fit their padding into one block, 56 to 63 need a second,
// 64 is one whole block and a block of padding, 119/120 the same one further.
TEST(Sha1, PublishedVectorsAndBlockEdges) {
    const Sha1Case cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"two-block", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"55", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"56", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {"63", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {"64", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {"65", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {"119", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {"120", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {"million", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The digest is compared by content because the left side is a std::string; the name tells
    // which length failed.
    for (const Sha1Case& c : cases) EXPECT_EQ(Sha1Hex(c.input), c.digest) << c.name;
}

TEST(Base64Encode20, FixedInputs) {
    std::uint8_t zeros[20] = {};
    std::uint8_t ones[20];
    std::uint8_t counting[20];
    for (int i = 0; i < 20; ++i) {
        ones[i] = 0xFF;
        counting[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(Base64Encode20(zeros), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    // Twenty bytes are six groups of three and two left over, so 28 characters with one '='. The
    // last 16 one-bits split into 6, 6 and 4; the 4 are filled with two zeros to 111100, which is
    // 60, the character '8'.
    EXPECT_EQ(Base64Encode20(ones), "//////////////////////////8=");
    EXPECT_EQ(Base64Encode20(counting), "AAECAwQFBgcICQoLDA0ODxAREhM=");
}

// RFC 6455, section 1.3: the sample key and the accept value printed there.
TEST(Base64Encode20, AcceptValueOfTheRfcSample) {
    // 24 characters of key and 36 of GUID make 60 bytes, so this digest also needs a second block
    // for its padding.
    const std::string combined = "dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::uint8_t d[20];
    Sha1(combined.data(), combined.size(), d);
    EXPECT_EQ(Base64Encode20(d), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
