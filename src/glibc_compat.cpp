// What the binary carries itself so that it starts on systems with glibc
// 2.34 (RHEL 9, Amazon Linux 2023) and later, though it is built against a
// newer one.
//
// The libstdc++ linked into the binary (cmake/startup.cmake) seeds
// std::random_device from arc4random, which glibc has only since 2.36, and
// its string code drags that in even where no random_device is used. This
// definition, from getrandom(2) (the kernel's cryptographic source, which
// glibc's arc4random draws on too), is bound instead of glibc's, so the
// binary asks no glibc for it.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" uint32_t arc4random(void) noexcept {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();  // as glibc's arc4random: no secure randomness, no going on
    }
    got += static_cast<size_t>(n);
  }
  return value;
}
