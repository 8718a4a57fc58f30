#include "server/sha1_base64.h"

#include <cstring>

namespace vantorra {

namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Sha1Block(std::uint32_t h[5], const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

// Whole blocks are hashed straight from the input; only the tail, with the
// 0x80 byte and the 64-bit bit count, is padded in a buffer of two blocks
// (one when the tail leaves room for the 9 bytes, two when it does not).
// So the digest needs no copy of the input and no allocation.
void Sha1(const void* data, std::size_t len, std::uint8_t digest[Sha1DigestSize]) {
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* in = static_cast<const std::uint8_t*>(data);

    std::size_t whole = len - len % 64;
    for (std::size_t off = 0; off < whole; off += 64) Sha1Block(h, in + off);

    std::uint8_t tail[128] = {};
    std::size_t rest = len - whole;
    if (rest != 0) std::memcpy(tail, in + whole, rest);
    tail[rest] = 0x80;
    std::size_t tailLen = rest < 56 ? 64 : 128;
    // The length in bits, modulo 2^64, as the standard asks.
    std::uint64_t bits = static_cast<std::uint64_t>(len) * 8u;
    for (int i = 0; i < 8; ++i) {
        tail[tailLen - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    Sha1Block(h, tail);
    if (tailLen == 128) Sha1Block(h, tail + 64);

    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
    }
}

std::string Base64Encode20(const std::uint8_t digest[Sha1DigestSize]) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(Base64Of20Size, '=');
    std::size_t o = 0;
    // Six whole groups of three bytes, then bytes 18 and 19 with one zero
    // byte after them, whose only own character is the closing "=".
    for (std::size_t i = 0; i < 20; i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(digest[i]) << 16;
        if (i + 1 < 20) v |= static_cast<std::uint32_t>(digest[i + 1]) << 8;
        if (i + 2 < 20) v |= digest[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        if (i + 2 < 20) out[o++] = kAlphabet[v & 63];
    }
    return out;
}

}  // namespace vantorra
