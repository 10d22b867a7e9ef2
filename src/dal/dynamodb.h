// Objects of the objects pipeline, read from its DynamoDB table.
#pragma once

#include <string_view>

#include "aws/dynamodb.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// The table the objects pipeline keeps the current version of every object
// in, and its partition key (a string attribute holding the internal ID).
inline constexpr std::string_view kObjectsTable = "objects";
inline constexpr std::string_view kObjectsKey = "__telvane_internal_id";

// The object stored under the internal ID, decoded to plain values. Fails
// with "not found" when there is no such item; AWS and decoding errors come
// back unchanged.
Result<aws::PlainMap> GetObject(const DAL&, std::string_view internalID);

}  // namespace qx::dal
