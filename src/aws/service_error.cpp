/*
 * Builds a ServiceError from a failed HTTP answer: status and request id from the response, code
 * and message from a JSON or XML body, and header or placeholder fallbacks so the code is never
 * empty. Session::send picks the reader by the request's error format and uses text() as the
 * failure message.
 */
#include "aws/service_error.h"

#include "aws/xml.h"
#include "wire/json.h"

namespace qx::aws {
namespace {

// "com.amazonaws.ecs#ClusterNotFoundException" and
// "ClusterNotFoundException:http://internal.amazon.com/..." both name
// ClusterNotFoundException.
std::string bareCode(std::string code) {
  if (auto hash = code.rfind('#'); hash != std::string::npos) code.erase(0, hash + 1);
  if (auto colon = code.find(':'); colon != std::string::npos) code.erase(colon);
  return code;
}

std::string headerRequestId(const http::Response& r) {
  if (auto id = r.header("x-amzn-RequestId")) return *id;
  if (auto id = r.header("x-amz-request-id")) return *id;
  return {};
}

// A body the error could not be read from still gives an error that names
// the status; its contents are not repeated.
void fillUnknown(ServiceError& e) {
  if (e.code.empty()) e.code = "UnknownError";
  // A known code with no message keeps an empty message; only an unknown code gets the placeholder
  // text.
  if (e.message.empty() && e.code == "UnknownError") e.message = "unable to read the service's error answer";
}

}  // namespace

std::string ServiceError::text() const {
  return code + ": " + message + "\n\tstatus code: " + std::to_string(status) + ", request id: " + requestId;
}

ServiceError jsonServiceError(const http::Response& response) {
  ServiceError e;
  e.status = response.status;
  e.requestId = headerRequestId(response);
  auto parsed = wire::parse(response.body);
  // A body that does not parse becomes null, not an object, so only the header fallback can supply
  // the code.
  const nlohmann::json doc = parsed ? std::move(*parsed) : nlohmann::json();
  if (doc.is_object()) {
    // The first of these keys holding a string wins; non-string values are skipped.
    for (const char* key : {"__type", "code", "Code"}) {
      if (auto it = doc.find(key); it != doc.end() && it->is_string()) {
        e.code = bareCode(it->get<std::string>());
        break;
      }
    }
    for (const char* key : {"message", "Message", "errorMessage"}) {
      if (auto it = doc.find(key); it != doc.end() && it->is_string()) {
        e.message = it->get<std::string>();
        break;
      }
    }
  }
  if (e.code.empty())
    if (auto type = response.header("X-Amzn-ErrorType")) e.code = bareCode(*type);
  fillUnknown(e);
  return e;
}

ServiceError xmlServiceError(const http::Response& response) {
  ServiceError e;
  e.status = response.status;
  e.requestId = headerRequestId(response);
  pugi::xml_document doc;
  if (loadXml(doc, response.body)) {
    pugi::xml_node root = doc.document_element();
    // The root is Error for S3 or a wrapper holding Error for query services. Otherwise error is
    // an empty node, and its child_value gives "".
    pugi::xml_node error = std::string_view(root.name()) == "Error" ? root : root.child("Error");
    e.code = bareCode(error.child_value("Code"));
    e.message = error.child_value("Message");
    // A request id in the body replaces the header's, looked for at the root first and then under
    // Error.
    std::string id = root.child_value("RequestId");
    if (id.empty()) id = error.child_value("RequestId");
    if (!id.empty()) e.requestId = id;
  }
  fillUnknown(e);
  return e;
}

}  // namespace qx::aws
