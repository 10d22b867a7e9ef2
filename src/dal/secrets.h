// Warehouse passwords through the secrets service, which acts with the
// caller's own AWS identity: the current credentials travel in each request.
// No password, ciphertext, secret key or token ever goes into an error text.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// The key the secrets service encrypts warehouse passwords with.
inline constexpr std::string_view kPasswordMasterKey = "rttoc/ndujdqzkv-ygw";

// The ciphertext of a password. Without AWS credentials fails with the
// credential error before any call to the service.
Result<std::string> EncryptPassword(const DAL&, std::string_view plaintext);

// The password of a ciphertext; credentials as for EncryptPassword. When
// temporary is given, a failure sets it to whether trying again may help: a
// transport failure or an HTTP 5xx answer, not a refusal of the service.
Result<std::string> DecryptPassword(const DAL&, std::string_view ciphertext, bool* temporary = nullptr);

}  // namespace qx::dal
