// What AWS endpoints send back: JSON and XML answers, error answers, the
// remote credential document, and the shared config and credentials files.
// Any bytes may arrive; reading them must never crash, and the error built
// from them always names a code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

#include "aws/credential_sources.h"
#include "aws/dynamodb.h"
#include "aws/ecs.h"
#include "aws/profile_file.h"
#include "aws/service_error.h"
#include "aws/sts.h"
#include "fuzz_util.h"
#include "http/http.h"
#include "wire/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  qx::http::Response response;
  response.status = 400;
  response.body = std::string(text);
  // The first line doubles as the error-type header, as some endpoints send it.
  response.headers.push_back({"X-Amzn-ErrorType", std::string(text.substr(0, text.find('\n')))});

  const auto fromJson = qx::aws::jsonServiceError(response);
  qx::fuzz::require(!fromJson.code.empty(), "a JSON error answer names a code");
  (void)fromJson.text();
  const auto fromXml = qx::aws::xmlServiceError(response);
  qx::fuzz::require(!fromXml.code.empty(), "an XML error answer names a code");
  (void)fromXml.text();

  // Successful answers: STS's XML, and the JSON documents ECS, DynamoDB and
  // the credential endpoints send.
  (void)qx::aws::callerAccountOf(text);
  (void)qx::aws::parseCredentialDocument(text);
  if (auto doc = qx::wire::parse(text)) {
    (void)qx::aws::decodeRunTask(*doc);
    if (doc->is_object()) {
      (void)qx::aws::decodeItem(*doc);
      if (auto item = doc->find("Item"); item != doc->end()) (void)qx::aws::decodeItem(*item);
    }
  }

  (void)qx::aws::parseProfileFile(text);
  return 0;
}
