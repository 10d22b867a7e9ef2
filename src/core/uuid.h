// Random (version 4) UUIDs from the operating system's cryptographic source,
// for request idempotency tokens and usage-event message IDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qx {

// Sixteen bytes from getrandom(2); never fails on a running Linux kernel.
std::array<uint8_t, 16> RandomBytes16();

// The lower-case 8-4-4-4-12 form of sixteen random bytes with the version and
// variant bits set.
std::string UUIDv4(std::array<uint8_t, 16> bytes);
inline std::string NewUUIDv4() { return UUIDv4(RandomBytes16()); }

}  // namespace qx
