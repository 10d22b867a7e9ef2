#include "dal/dynamodb.h"

namespace qx::dal {

Result<aws::PlainMap> GetObject(const DAL& d, std::string_view internalID) {
  nlohmann::ordered_json key;
  key[std::string(kObjectsKey)] = {{"S", internalID}};
  auto item = d.DynamoDB.getItem(kObjectsTable, key);
  if (!item) return std::unexpected(item.error());
  auto object = aws::decodeItem(*item);
  if (!object) return std::unexpected(object.error());
  if (object->empty()) return fail("not found");
  return object;
}

}  // namespace qx::dal
