/*
 * Computes SHA-256 digests and HMAC-SHA256 through the function table libcrypto() returns, copying
 * the len bytes each call writes into a string, and turns byte strings into lower-case hex.
 */
#include "aws/crypto.h"

#include "core/libcrypto.h"

namespace qx::aws {

std::string sha256(std::string_view data) {
  const auto& c = libcrypto();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  c.digest(data.data(), data.size(), out, &len, c.sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  const auto& c = libcrypto();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  c.hmac(c.sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Each byte becomes two digits, high half first: 0xA5 gives "a5". An empty input gives an empty
  // string.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
  }
  return out;
}

}  // namespace qx::aws
