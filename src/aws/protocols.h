// The wire protocols of the AWS services the tool calls, on top of
// Session::send: JSON 1.0/1.1 (ECS, DynamoDB) and query (STS).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "aws/session.h"

namespace qx::aws {

// A JSON-protocol service: POST "/", the operation named in X-Amz-Target.
struct JsonService {
  std::string_view service;       // "ecs"
  std::string_view targetPrefix;  // "AmazonEC2ContainerServiceV20141113"
  std::string_view contentType;   // "application/x-amz-json-1.1"
};

inline constexpr JsonService kECSService{"ecs", "AmazonEC2ContainerServiceV20141113", "application/x-amz-json-1.1"};
inline constexpr JsonService kDynamoDBService{"dynamodb", "DynamoDB_20120810", "application/x-amz-json-1.0"};

// Sends the input document and returns the answer document ({} for an empty
// answer).
Result<nlohmann::json> callJson(const Session& session, const JsonService& service, std::string_view operation,
                                const nlohmann::ordered_json& input);
// callJson in two steps: the answer's text, and that text as callJson reads it.
Result<std::string> callJsonText(const Session& session, const JsonService& service, std::string_view operation,
                                 const nlohmann::ordered_json& input);
Result<nlohmann::json> parseJsonAnswer(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Query protocol: POST "/" with a form body "Action=...&Version=..." followed
// by the parameters; returns the XML answer's text.
// A budget, when given, bounds the whole call, retries included.
Result<std::string> callQuery(const Session& session, std::string_view service, std::string_view action,
                              std::string_view version, const QueryParams& params = {},
                              std::optional<std::chrono::milliseconds> budget = std::nullopt);

}  // namespace qx::aws
