// The field tables of the secrets records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/secrets/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::secrets {

constexpr auto Encrypt::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("accessKey", &Encrypt::AccessKey), field("secretKey", &Encrypt::SecretKey),
                         field("sessionToken", &Encrypt::SessionToken), field("context", &Encrypt::Context),
                         field("plaintext", &Encrypt::Plaintext), field("ciphertext", &Encrypt::Ciphertext),
                         field("masterKey", &Encrypt::MasterKey));
}

constexpr auto Decrypt::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("accessKey", &Decrypt::AccessKey), field("secretKey", &Decrypt::SecretKey),
                         field("sessionToken", &Decrypt::SessionToken), field("context", &Decrypt::Context),
                         field("ciphertext", &Decrypt::Ciphertext), field("plaintext", &Decrypt::Plaintext));
}

}  // namespace qx::secrets

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_SECRETS(X) \
  X(qx::secrets::Encrypt) \
  X(qx::secrets::Decrypt)
QX_WIRE_RECORDS_SECRETS(QX_WIRE_EXTERN_RECORD)
