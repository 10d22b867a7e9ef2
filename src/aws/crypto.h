// SHA-256 and HMAC-SHA256 over OpenSSL libcrypto, in the forms request
// signing needs: raw digests for key derivation, lower-case hex for texts.
#pragma once

#include <string>
#include <string_view>

namespace qx::aws {

// Raw 32-byte SHA-256 digest.
std::string sha256(std::string_view data);
// Raw 32-byte HMAC-SHA256 of data under key.
std::string hmacSha256(std::string_view key, std::string_view data);
// Lower-case hexadecimal of the bytes.
std::string hex(std::string_view bytes);

inline std::string sha256Hex(std::string_view data) { return hex(sha256(data)); }

}  // namespace qx::aws
