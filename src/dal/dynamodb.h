// Objects of the objects pipeline, read from its DynamoDB table.
#pragma once

#include <functional>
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

// Walks the object stored under the internal ID (see aws::PlainVisitor),
// read straight from the answer when it can be, so that a large object is
// never held as values; else by way of GetObject's reading, with its
// errors, after calling restart so the visitor forgets what it has seen.
Result<void> walkObject(const DAL&, std::string_view internalID, aws::PlainVisitor& visitor,
                        const std::function<void()>& restart);

}  // namespace qx::dal
