#include "aws/crypto.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>

namespace qx::aws {
namespace {

// libcrypto is loaded when the first request is signed rather than at process
// start: binding its thousands of symbols was most of the start-up time of
// runs that sign nothing (help, a failing flag, no credentials). libcurl loads
// the same library for TLS, so a run that signs pays nothing extra.
struct CryptoApi {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
  decltype(&::HMAC) hmac;
};

const CryptoApi& crypto() {
  static const CryptoApi api = [] {
    CryptoApi a{};
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libcrypto.so", RTLD_NOW | RTLD_LOCAL);
    auto load = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    if (!lib || !(load(a.digest, "EVP_Digest") && load(a.sha256, "EVP_sha256") && load(a.hmac, "HMAC"))) {
      // As when the dynamic loader misses a library the program was linked
      // against: nothing can be signed, so nothing is sent.
      std::fprintf(stderr, "quorvex: error while loading shared libraries: %s\n", dlerror());
      std::fflush(stderr);
      _exit(127);
    }
    return a;
  }();
  return api;
}

}  // namespace

std::string sha256(std::string_view data) {
  const auto& c = crypto();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  c.digest(data.data(), data.size(), out, &len, c.sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  const auto& c = crypto();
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
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
  }
  return out;
}

}  // namespace qx::aws
