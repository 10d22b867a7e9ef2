// The few OpenSSL libcrypto functions the program uses (request signing,
// feature-flag buckets, schema IDs), loaded on first use rather than at process start:
// binding libcrypto's thousands of symbols was most of the start-up time of
// runs that need no digest (help, a failing flag, no credentials). libcurl
// loads the same library for TLS, so a run that makes requests pays nothing
// extra.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qx {

struct LibCrypto {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_md5) md5;
  decltype(&::HMAC) hmac;
};

// Loads libcrypto on the first call. Without it the program cannot go on, as
// when the dynamic loader misses a library: the error is printed and the
// process ends with status 127.
const LibCrypto& libcrypto();

}  // namespace qx
