// The two steps of the handshake's accept value: the SHA-1 digest of the
// client's key with the protocol's GUID, and that digest's Base64 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorra {

constexpr std::size_t Sha1DigestSize = 20;
constexpr std::size_t Base64Of20Size = 28;

// SHA-1 of FIPS 180-4: writes the 20-byte digest of the len bytes at data
// into digest. Reads its input once, allocates nothing, cannot fail.
void Sha1(const void* data, std::size_t len, std::uint8_t digest[Sha1DigestSize]);

// The Base64 text (RFC 4648, standard alphabet, "=" padding) of exactly 20
// bytes: always 27 alphabet characters and one "=".
std::string Base64Encode20(const std::uint8_t digest[Sha1DigestSize]);

}  // namespace vantorra
