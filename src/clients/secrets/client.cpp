#include "clients/secrets/client.h"

#include <mutex>

#include "clients/jsonrpc/call.h"
#include "clients/secrets/fields.h"
#include "http/trace.h"

namespace qx::secrets {
namespace {

// The wire trace hides what the service is given to encrypt and what its
// decryption gives back, whatever their members are called.
void markForTrace() {
  static std::once_flag once;
  std::call_once(once, [] {
    http::traceMarksForMethod("Secret.Encrypt", {.requestMember = "params"});
    http::traceMarksForMethod("Secret.Decrypt", {.answerMember = "result"});
  });
}

}  // namespace

Result<Encrypt> Client::secretEncrypt(const Encrypt& request) const {
  markForTrace();
  return rpc_.callFor<Encrypt>("Secret.Encrypt", request);
}

Result<Decrypt> Client::secretDecrypt(const Decrypt& request, long* httpStatus) const {
  markForTrace();
  auto answer = rpc_.callRaw("Secret.Decrypt", wire::encode(request), httpStatus);
  if (!answer) return std::unexpected(std::move(answer.error()));
  Decrypt response;
  if (auto r = wire::fromValue(*answer, response); !r) return std::unexpected(std::move(r.error()));
  return response;
}

}  // namespace qx::secrets

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_SECRETS(QX_WIRE_RECORD)
