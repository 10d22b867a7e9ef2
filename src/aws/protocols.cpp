#include "aws/protocols.h"

#include <nlohmann/json.hpp>

#include "wire/json.h"

namespace qx::aws {

Result<std::string> callJsonText(const Session& session, const JsonService& service, std::string_view operation,
                                 const nlohmann::ordered_json& input) {
  ServiceRequest req;
  req.service = std::string(service.service);
  req.headers = {{"Content-Type", std::string(service.contentType)},
                 {"X-Amz-Target", std::string(service.targetPrefix) + "." + std::string(operation)}};
  // Texts that are not valid UTF-8 are sent with replacement characters
  // rather than failing the call.
  req.body = input.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  req.errors = ErrorFormat::Json;

  auto resp = session.send(req);
  if (!resp) return std::unexpected(resp.error());
  return std::move(resp->body);
}

Result<nlohmann::json> parseJsonAnswer(std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  // Through the shared reader, so an answer nested past the common depth
  // limit is refused here instead of exhausting the stack of the code that
  // walks or copies it.
  auto doc = wire::parse(text);
  if (!doc) return fail("SerializationError: failed decoding JSON response");
  return doc;
}

Result<nlohmann::json> callJson(const Session& session, const JsonService& service, std::string_view operation,
                                const nlohmann::ordered_json& input) {
  auto text = callJsonText(session, service, operation, input);
  if (!text) return std::unexpected(text.error());
  return parseJsonAnswer(*text);
}

Result<std::string> callQuery(const Session& session, std::string_view service, std::string_view action,
                              std::string_view version, const QueryParams& params,
                              std::optional<std::chrono::milliseconds> budget) {
  ServiceRequest req;
  req.service = std::string(service);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  req.body = "Action=" + uriEncode(action, false) + "&Version=" + uriEncode(version, false);
  for (const auto& [k, v] : params) req.body += "&" + uriEncode(k, false) + "=" + uriEncode(v, false);
  req.errors = ErrorFormat::Xml;
  req.budget = budget;

  auto resp = session.send(req);
  if (!resp) return std::unexpected(resp.error());
  return std::move(resp->body);
}

}  // namespace qx::aws
