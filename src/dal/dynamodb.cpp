/*
 * Reads one object by internal ID from the objects table, either decoded to plain values or walked
 * through a visitor. The walk first tries the raw answer and, only when that fails, parses and
 * decodes it the way GetObject does.
 */
#include "dal/dynamodb.h"

#include <nlohmann/json.hpp>

#include "aws/protocols.h"

namespace qx::dal {
namespace {

nlohmann::ordered_json objectKey(std::string_view internalID) {
  nlohmann::ordered_json key;
  // The key is a DynamoDB attribute map: the key name mapped to a string-typed value.
  key[std::string(kObjectsKey)] = {{"S", internalID}};
  return key;
}

Result<aws::PlainMap> decodeObject(const Result<nlohmann::json>& item) {
  if (!item) return std::unexpected(item.error());
  auto object = aws::decodeItem(*item);
  if (!object) return std::unexpected(object.error());
  if (object->empty()) return fail("not found");
  return object;
}

}  // namespace

Result<aws::PlainMap> GetObject(const DAL& d, std::string_view internalID) {
  return decodeObject(d.DynamoDB.getItem(kObjectsTable, objectKey(internalID)));
}

Result<void> walkObject(const DAL& d, std::string_view internalID, aws::PlainVisitor& visitor,
                        const std::function<void()>& restart) {
  auto answer = d.DynamoDB.getItemAnswer(kObjectsTable, objectKey(internalID));
  if (!answer) return std::unexpected(answer.error());
  // When the streaming walk fails partway, restart lets the visitor drop what it has seen before
  // the decoded walk repeats the object.
  if (aws::walkItemAnswer(*answer, visitor)) return {};
  restart();
  auto document = aws::parseJsonAnswer(*answer);
  // The raw text is released once parsed, so it and the decoded object are not held together.
  answer->clear();
  answer->shrink_to_fit();
  auto object = decodeObject(document ? aws::itemOfAnswer(std::move(*document))
                                      : Result<nlohmann::json>(std::unexpected(document.error())));
  if (!object) return std::unexpected(object.error());
  aws::walkItem(*object, visitor);
  return {};
}

}  // namespace qx::dal
