// Typed calls of the secrets service: "Secret.Encrypt" and "Secret.Decrypt".
// Each sends the record with the caller's credentials and the input, and
// returns the same record kind with the output filled in.
#pragma once

#include "clients/jsonrpc/typed_client.h"
#include "clients/secrets/records.h"
#include "core/result.h"

namespace qx::secrets {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<Encrypt> secretEncrypt(const Encrypt& request) const;
  // When httpStatus is given it receives the answer's HTTP status, or 0 when
  // no answer came, so a caller can tell a temporary failure from a refusal.
  Result<Decrypt> secretDecrypt(const Decrypt& request, long* httpStatus = nullptr) const;
};

}  // namespace qx::secrets
