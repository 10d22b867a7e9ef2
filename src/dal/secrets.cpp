#include "dal/secrets.h"

#include <initializer_list>

#include "core/redact.h"
#include "dal/services.h"

namespace qx::dal {

namespace {

// The service's own error text goes back to the operator, but it must not
// carry any secret of the request (a service that echoes its input would
// otherwise put a password or key into the program's error output), neither
// as it is nor in the escaped form the request body gave it.
Error scrub(Error e, std::initializer_list<std::string_view> secrets) {
  e.message = redactSecrets(std::move(e.message), secrets);
  return e;
}

}  // namespace

Result<std::string> EncryptPassword(const DAL& d, std::string_view plaintext) {
  auto creds = d.Secrets.session.credentials();
  if (!creds) return std::unexpected(creds.error());
  secrets::Encrypt request;
  request.AccessKey = creds->accessKeyId;
  request.SecretKey = creds->secretAccessKey;
  request.SessionToken = creds->sessionToken;
  request.Plaintext = std::string(plaintext);
  request.MasterKey = std::string(kPasswordMasterKey);
  auto response = secretsService(d).secretEncrypt(request);
  if (!response)
    return std::unexpected(scrub(response.error(), {plaintext, creds->secretAccessKey, creds->sessionToken}));
  return std::move(response->Ciphertext);
}

Result<std::string> DecryptPassword(const DAL& d, std::string_view ciphertext, bool* temporary) {
  if (temporary) *temporary = false;
  auto creds = d.Secrets.session.credentials();
  if (!creds) return std::unexpected(creds.error());
  secrets::Decrypt request;
  request.AccessKey = creds->accessKeyId;
  request.SecretKey = creds->secretAccessKey;
  request.SessionToken = creds->sessionToken;
  request.Ciphertext = std::string(ciphertext);
  long status = 0;
  auto response = secretsService(d).secretDecrypt(request, &status);
  if (!response) {
    // A refusal or an undecodable answer comes with a 2xx-4xx status.
    if (temporary) *temporary = status == 0 || status >= 500;
    return std::unexpected(scrub(response.error(), {ciphertext, creds->secretAccessKey, creds->sessionToken}));
  }
  return std::move(response->Plaintext);
}

}  // namespace qx::dal
