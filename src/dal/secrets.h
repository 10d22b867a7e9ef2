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

// The password of a ciphertext; credentials as for EncryptPassword.
Result<std::string> DecryptPassword(const DAL&, std::string_view ciphertext);

}  // namespace qx::dal
