#include "core/libcrypto.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

namespace qx {

const LibCrypto& libcrypto() {
  static const LibCrypto api = [] {
    LibCrypto a{};
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libcrypto.so", RTLD_NOW | RTLD_LOCAL);
    auto load = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    if (!lib || !(load(a.digest, "EVP_Digest") && load(a.sha256, "EVP_sha256") && load(a.sha1, "EVP_sha1") && load(a.md5, "EVP_md5") &&
                  load(a.hmac, "HMAC"))) {
      std::fprintf(stderr, "quorvex: error while loading shared libraries: %s\n", dlerror());
      std::fflush(stderr);
      _exit(127);
    }
    return a;
  }();
  return api;
}

}  // namespace qx
