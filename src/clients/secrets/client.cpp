#include "clients/secrets/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/secrets/fields.h"

namespace qx::secrets {

Result<Encrypt> Client::secretEncrypt(const Encrypt& request) const {
  return rpc_.callFor<Encrypt>("Secret.Encrypt", request);
}

Result<Decrypt> Client::secretDecrypt(const Decrypt& request, long* httpStatus) const {
  auto answer = rpc_.callRaw("Secret.Decrypt", wire::encode(request), httpStatus);
  if (!answer) return std::unexpected(std::move(answer.error()));
  Decrypt response;
  if (auto r = wire::fromValue(*answer, response); !r) return std::unexpected(std::move(r.error()));
  return response;
}

}  // namespace qx::secrets
