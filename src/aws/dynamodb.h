// AWS DynamoDB: reading one item (GetItem), and the decoding of attribute
// values ({"S": "x"}, {"N": "42"}, {"M": {...}}, ...) into plain values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "aws/session.h"

namespace qx::aws {

// A plain value decoded from a DynamoDB attribute value: sets become lists,
// binary values byte strings.
struct PlainValue {
  enum class Kind { Null, Bool, Number, String, Bytes, List, Map };

  Kind kind = Kind::Null;
  bool boolean = false;
  // Number: the value as a double, and the decimal digits as stored. exact
  // is false when the double's shortest form is not the stored number (an
  // integer beyond 2^53, a decimal with more digits than a double holds).
  double number = 0;
  bool exact = true;
  // String: the text; Bytes: the bytes; Number: the stored number in JSON
  // number form, every stored digit kept.
  std::string text;
  std::vector<PlainValue> list;
  std::map<std::string, PlainValue> map;
};

using PlainMap = std::map<std::string, PlainValue>;

// Attribute values nested deeper than this are refused (DynamoDB itself
// stores at most 32 levels), so a broken answer cannot exhaust the stack.
inline constexpr int kMaxAttributeDepth = 64;

// One attribute value; an unknown or malformed one is a
// "SerializationError: ..." naming what did not fit.
Result<PlainValue> decodeAttribute(const nlohmann::json& attribute);
// An item: a JSON object of attribute values.
Result<PlainMap> decodeItem(const nlohmann::json& item);

// What a walk over an item meets, in the order its JSON forms write it: map
// members sorted by name, list elements in order. The item itself is the
// outermost map.
class PlainVisitor {
 public:
  virtual ~PlainVisitor() = default;
  // A value of any kind but List and Map.
  virtual void scalar(const PlainValue& v) = 0;
  virtual void beginList(bool empty) = 0;
  virtual void endList() = 0;
  virtual void beginMap(bool empty) = 0;
  // The name of the map member whose value comes next.
  virtual void key(std::string_view name) = 0;
  virtual void endMap() = 0;
};

// Walks a decoded item.
void walkItem(const PlainMap& item, PlainVisitor& visitor);

// Walks the "Item" of a GetItem answer's text straight from the text, never
// holding the item's values beside it. Returns false, the visitor having
// possibly seen part of a walk, for an answer that does not read this way
// (any faulty answer, one without an item or with an empty item, and a few
// rare forms); such an answer is read with parseJsonAnswer, itemOfAnswer and
// decodeItem, which give its outcome. Otherwise the walk is the one walkItem
// makes over the item those give.
bool walkItemAnswer(std::string_view answer, PlainVisitor& visitor);

// The "Item" of a GetItem answer document: an empty object when the answer
// holds none.
Result<nlohmann::json> itemOfAnswer(nlohmann::json answer);

class DynamoDB {
 public:
  explicit DynamoDB(Session session) : session_(std::move(session)) {}

  // GetItem with the table name and the key only (no consistent read, no
  // projection). Returns the answer's "Item", an empty object when the
  // table holds no item under that key.
  Result<nlohmann::json> getItem(std::string_view table, const nlohmann::ordered_json& key) const;
  // The same call's answer as text, for walkItemAnswer.
  Result<std::string> getItemAnswer(std::string_view table, const nlohmann::ordered_json& key) const;

 private:
  Session session_;
};

}  // namespace qx::aws
