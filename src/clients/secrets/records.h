// The secrets service's records. Each serves as both request and response:
// the request carries the caller's AWS credentials and the input, the
// response the output in the member left empty by the request.
#pragma once

#include <string>
#include <tuple>

#include "wire/field.h"

namespace qx::secrets {

struct Encrypt {
  std::string AccessKey;
  std::string SecretKey;
  std::string SessionToken;  // empty for long-term keys
  wire::Map<std::string> Context;
  std::string Plaintext;
  std::string Ciphertext;
  std::string MasterKey;  // name of the encryption key

  static constexpr auto wireFields();  // in fields.h
};

struct Decrypt {
  std::string AccessKey;
  std::string SecretKey;
  std::string SessionToken;
  wire::Map<std::string> Context;
  std::string Ciphertext;
  std::string Plaintext;

  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::secrets
