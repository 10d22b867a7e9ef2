// Random (version 4) UUIDs from the operating system's cryptographic source,
// for request idempotency tokens and usage-event message IDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qx {

// Sixteen bytes from getrandom(2); never fails on a running Linux kernel.
std::array<uint8_t, 16> randomBytes16();

// The lower-case 8-4-4-4-12 form of sixteen random bytes with the version and
// variant bits set.
std::string uuidv4(std::array<uint8_t, 16> bytes);
inline std::string newUUIDv4() { return uuidv4(randomBytes16()); }

}  // namespace qx
