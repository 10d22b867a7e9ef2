#include "aws/dynamodb.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "aws/protocols.h"
#include "core/base64.h"
#include "wire/json.h"

namespace qx::aws {
namespace {

using nlohmann::json;

// A decimal number reduced to sign, significant digits and exponent, so that
// "1.50", "15e-1" and "1.5" compare equal.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  long exponent = 0;   // value = 0.digits * 10^exponent

  bool operator==(const Decimal&) const = default;
};

// Reads [+-]digits[.digits][(e|E)[+-]digits] with at least one digit before
// the exponent; anything else (hex, inf, nan, blanks) is refused.
std::optional<Decimal> parseDecimalNumber(std::string_view s) {
  Decimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  std::string all;
  long pointAt = -1;
  size_t mantissaDigits = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      all += c;
      ++mantissaDigits;
    } else if (c == '.' && pointAt < 0) {
      pointAt = static_cast<long>(all.size());
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return std::nullopt;
  long exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    if (i == start) return std::nullopt;
    if (negExp) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;
  long intDigits = pointAt < 0 ? static_cast<long>(all.size()) : pointAt;
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};  // zero, whatever its sign
  size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  d.exponent = intDigits - static_cast<long>(first) + exp;
  return d;
}

// The number in plain JSON form, every significant digit kept: plain
// decimals up to 40 integer digits and down to 1e-6, exponent form beyond.
std::string jsonText(const Decimal& d) {
  if (d.digits.empty()) return "0";
  const long n = static_cast<long>(d.digits.size());
  const long e = d.exponent;
  std::string out = d.negative ? "-" : "";
  if (e > 0 && e <= 40) {
    if (n <= e) return out + d.digits + std::string(e - n, '0');
    return out + d.digits.substr(0, e) + "." + d.digits.substr(e);
  }
  if (e <= 0 && e > -6) return out + "0." + std::string(-e, '0') + d.digits;
  out += d.digits.substr(0, 1);
  if (n > 1) out += "." + d.digits.substr(1);
  return out + "e" + (e - 1 < 0 ? "-" : "+") + std::to_string(std::labs(e - 1));
}

Error badValue(std::string_view what) { return Error{"SerializationError: " + std::string(what)}; }

Result<PlainValue> number(const json& v) {
  if (!v.is_string()) return std::unexpected(badValue("number attribute is not a text"));
  const std::string& text = v.get_ref<const std::string&>();
  auto stored = parseDecimalNumber(text);
  if (!stored) return std::unexpected(badValue("invalid number " + wire::quote(text)));
  errno = 0;
  double d = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) return std::unexpected(badValue("number out of range " + wire::quote(text)));
  PlainValue out;
  out.kind = PlainValue::Kind::Number;
  out.number = d;
  out.text = jsonText(*stored);
  out.exact = parseDecimalNumber(wire::formatFloat(d)) == stored;
  return out;
}

Result<PlainValue> bytes(const json& v) {
  if (!v.is_string()) return std::unexpected(badValue("binary attribute is not a text"));
  auto raw = Base64Decode(v.get_ref<const std::string&>());
  if (!raw) return std::unexpected(badValue("binary attribute is not base64"));
  PlainValue out;
  out.kind = PlainValue::Kind::Bytes;
  out.text = std::move(*raw);
  return out;
}

Result<PlainValue> text(const json& v) {
  if (!v.is_string()) return std::unexpected(badValue("string attribute is not a text"));
  PlainValue out;
  out.kind = PlainValue::Kind::String;
  out.text = v.get<std::string>();
  return out;
}

Result<PlainValue> decode(const json& attr, int depth);

// A set or list: each element read by one.
template <class F>
Result<PlainValue> listOf(const json& v, std::string_view type, F one) {
  if (!v.is_array()) return std::unexpected(badValue(std::string(type) + " attribute is not a list"));
  PlainValue out;
  out.kind = PlainValue::Kind::List;
  out.list.reserve(v.size());
  for (const auto& item : v) {
    auto e = one(item);
    if (!e) return e;
    out.list.push_back(std::move(*e));
  }
  return out;
}

Result<PlainMap> mapOf(const json& v, int depth) {
  if (!v.is_object()) return std::unexpected(badValue("map attribute is not an object"));
  PlainMap out;
  for (const auto& [name, attr] : v.items()) {
    auto e = decode(attr, depth);
    if (!e) return std::unexpected(e.error());
    out.emplace(name, std::move(*e));
  }
  return out;
}

Result<PlainValue> decode(const json& attr, int depth) {
  if (depth > kMaxAttributeDepth)
    return std::unexpected(badValue("attribute values nested deeper than " + std::to_string(kMaxAttributeDepth)));
  if (!attr.is_object() || attr.size() != 1) return std::unexpected(badValue("attribute value is not a typed value"));
  const auto member = attr.begin();
  const std::string& type = member.key();
  const json& v = member.value();
  if (type == "S") return text(v);
  if (type == "N") return number(v);
  if (type == "B") return bytes(v);
  if (type == "BOOL") {
    if (!v.is_boolean()) return std::unexpected(badValue("BOOL attribute is not a boolean"));
    PlainValue out;
    out.kind = PlainValue::Kind::Bool;
    out.boolean = v.get<bool>();
    return out;
  }
  if (type == "NULL") return PlainValue{};
  if (type == "L") return listOf(v, "L", [depth](const json& e) { return decode(e, depth + 1); });
  if (type == "M") {
    auto m = mapOf(v, depth + 1);
    if (!m) return std::unexpected(m.error());
    PlainValue out;
    out.kind = PlainValue::Kind::Map;
    out.map = std::move(*m);
    return out;
  }
  if (type == "SS") return listOf(v, "SS", text);
  if (type == "NS") return listOf(v, "NS", number);
  if (type == "BS") return listOf(v, "BS", bytes);
  return std::unexpected(badValue("unknown attribute type " + wire::quote(type)));
}

}  // namespace

Result<PlainValue> decodeAttribute(const nlohmann::json& attribute) { return decode(attribute, 1); }

Result<PlainMap> decodeItem(const nlohmann::json& item) {
  if (item.is_null()) return PlainMap{};
  return mapOf(item, 1);
}

Result<nlohmann::json> DynamoDB::getItem(std::string_view table, const nlohmann::ordered_json& key) const {
  nlohmann::ordered_json input;
  input["TableName"] = table;
  input["Key"] = key;
  auto answer = callJson(session_, kDynamoDBService, "GetItem", input);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_object()) return fail("SerializationError: failed decoding JSON response");
  auto it = answer->find("Item");
  if (it == answer->end() || it->is_null()) return nlohmann::json::object();
  if (!it->is_object()) return fail("SerializationError: failed decoding JSON response");
  return std::move(*it);
}

}  // namespace qx::aws
