/*
 * Decodes DynamoDB typed attribute values into PlainValue trees and walks them for a PlainVisitor,
 * by two routes kept to the same rules. decode and mapOf build the tree from a parsed nlohmann
 * document, and walkMap then replays it. TextWalk instead reads the GetItem answer text with
 * wire::Reader and feeds the visitor directly, refusing anything decode would refuse. Numbers are
 * kept as a double and as normalised decimal text, with exact telling whether the two agree. Depth
 * starts at 1 for the item's members and is capped by kMaxAttributeDepth.
 */
#include "aws/dynamodb.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <nlohmann/json.hpp>

#include "aws/protocols.h"
#include "core/base64.h"
#include "wire/json.h"
#include "wire/reader.h"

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
  // Traces "-1.50e2": negative, all "150", point after 1 digit, exp 2. Dropping leading and
  // trailing zeros gives digits "15" and exponent 1 - 0 + 2 = 3, that is 0.15 × 10^3. A second
  // point ends the mantissa and is then refused as leftover text.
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
  // A sign or point alone, or "e5", has no mantissa digit.
  if (mantissaDigits == 0) return std::nullopt;
  long exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    // An "e" with no digits after it, as in "1e" or "1e+", is refused.
    if (i == start) return std::nullopt;
    if (negExp) exp = -exp;
  }
  // Any leftover character, such as a blank or the x of "1.5x", refuses the whole text.
  if (i != s.size()) return std::nullopt;
  long intDigits = pointAt < 0 ? static_cast<long>(all.size()) : pointAt;
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};  // zero, whatever its sign
  size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  // For "0.05": all "005", intDigits 1, first 2, so digits "5" and exponent 1 - 2 = -1, that is
  // 0.5 × 10^-1.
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
  // With digits "15", exponent 3 pads to "150" and exponent 1 places the point, giving "1.5".
  if (e > 0 && e <= 40) {
    if (n <= e) return out + d.digits + std::string(e - n, '0');
    return out + d.digits.substr(0, e) + "." + d.digits.substr(e);
  }
  // Exponent -1 gives "0." plus one zero plus "15", that is "0.015".
  if (e <= 0 && e > -6) return out + "0." + std::string(-e, '0') + d.digits;
  // Otherwise d.ddd × 10^(e-1), the same value as 0.ddd × 10^e: digits "15" with exponent 42 give
  // "1.5e+41", with exponent -6 give "1.5e-7".
  out += d.digits.substr(0, 1);
  if (n > 1) out += "." + d.digits.substr(1);
  return out + "e" + (e - 1 < 0 ? "-" : "+") + std::to_string(std::labs(e - 1));
}

Error badValue(std::string_view what) { return Error{"SerializationError: " + std::string(what)}; }

Result<PlainValue> numberOf(const std::string& text) {
  // The strict grammar runs first because strtod alone would also take hex, inf, nan and leading
  // blanks.
  auto stored = parseDecimalNumber(text);
  if (!stored) return std::unexpected(badValue("invalid number " + wire::quote(text)));
  // strtod reports range errors only through errno, so it is cleared first. Only overflow to
  // infinity is refused; an underflow with a finite result is kept.
  errno = 0;
  double d = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) return std::unexpected(badValue("number out of range " + wire::quote(text)));
  PlainValue out;
  out.kind = PlainValue::Kind::Number;
  out.number = d;
  out.text = jsonText(*stored);
  // Comparing normalised decimals ignores spelling ("1.5" against "1.50"). An integer no double
  // holds, such as 2^53 + 1, makes exact false.
  out.exact = parseDecimalNumber(wire::formatFloat(d)) == stored;
  return out;
}

Result<PlainValue> number(const json& v) {
  // N values must be JSON strings; a JSON number is refused.
  if (!v.is_string()) return std::unexpected(badValue("number attribute is not a text"));
  return numberOf(v.get_ref<const std::string&>());
}

Result<PlainValue> bytesOf(std::string_view text) {
  auto raw = base64Decode(text);
  if (!raw) return std::unexpected(badValue("binary attribute is not base64"));
  PlainValue out;
  out.kind = PlainValue::Kind::Bytes;
  out.text = std::move(*raw);
  return out;
}

Result<PlainValue> bytes(const json& v) {
  if (!v.is_string()) return std::unexpected(badValue("binary attribute is not a text"));
  return bytesOf(v.get_ref<const std::string&>());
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
  // Elements are read in order and the first failure is returned as is, so the result holds every
  // element or none.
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
    // Members are decoded at the depth given: the item itself is read at 1, and each M one level
    // deeper.
    auto e = decode(attr, depth);
    if (!e) return std::unexpected(e.error());
    out.emplace(name, std::move(*e));
  }
  return out;
}

Result<PlainValue> decode(const json& attr, int depth) {
  // The depth test comes first, so even a well-formed value past the limit fails.
  if (depth > kMaxAttributeDepth)
    return std::unexpected(badValue("attribute values nested deeper than " + std::to_string(kMaxAttributeDepth)));
  // A typed value is an object with exactly one member, as {"S": "x"}; {} and {"S": "x", "N": "1"}
  // are refused.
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
  // The member's value is not looked at: {"NULL": true} and {"NULL": 5} both give Null.
  if (type == "NULL") return PlainValue{};
  // L elements and M members are one level deeper; set elements are scalars and add no depth.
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

void walkValue(const PlainValue& v, PlainVisitor& visitor);

void walkMap(const PlainMap& m, PlainVisitor& visitor) {
  // std::map yields members sorted by name, the order TextWalk reproduces by sorting.
  visitor.beginMap(m.empty());
  for (const auto& [name, value] : m) {
    visitor.key(name);
    walkValue(value, visitor);
  }
  visitor.endMap();
}

void walkValue(const PlainValue& v, PlainVisitor& visitor) {
  if (v.kind == PlainValue::Kind::Map) return walkMap(v.map, visitor);
  // Every kind but Map and List, Null included, goes to scalar.
  if (v.kind != PlainValue::Kind::List) return visitor.scalar(v);
  visitor.beginList(v.list.empty());
  for (const auto& e : v.list) walkValue(e, visitor);
  visitor.endList();
}

// The walk straight from the answer's text. It follows decode above rule by
// rule and gives up wherever that would fail, and where the document would
// hold something other than the text spells out member by member (a member
// name given twice).
class TextWalk {
 public:
  explicit TextWalk(PlainVisitor& visitor) : visitor_(visitor) {}

  // A JSON object of attribute values, its members at depth; the reader is
  // at the object.
  bool map(wire::Reader& r, int depth) {
    if (!r.beginObject()) return false;
    // Members are first gathered as name and raw text span, because the visitor must see them
    // sorted by name while the text may list them in any order.
    std::vector<std::pair<std::string, std::string_view>> members;
    std::string_view name;
    for (bool first = true; r.nextKey(first, name); first = false) {
      std::string key(name);
      std::string_view span;
      if (!r.skip(span)) return false;
      members.emplace_back(std::move(key), span);
    }
    if (r.failed()) return false;
    // std::string's < is the order std::map uses, so this matches walkMap.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A repeated name makes the walk give up, since the parsed document would hold just one of
    // them.
    for (size_t i = 1; i < members.size(); ++i)
      if (members[i].first == members[i - 1].first) return false;
    visitor_.beginMap(members.empty());
    for (const auto& [key, span] : members) {
      visitor_.key(key);
      // Each value is read again from its saved span by a fresh reader, which must then finish
      // cleanly.
      wire::Reader one(span);
      if (!value(one, depth) || !one.finish(true)) return false;
    }
    visitor_.endMap();
    return true;
  }

  // One attribute value, {"<type>": ...}, at depth.
  bool value(wire::Reader& r, int depth) {
    // Same depth limit as decode; {} fails at nextKey, having no first member.
    if (depth > kMaxAttributeDepth || !r.beginObject()) return false;
    std::string_view name;
    if (!r.nextKey(true, name)) return false;
    const std::string type(name);
    bool ok = false;
    if (type == "S" || type == "N" || type == "B") {
      ok = scalar(r, type);
    } else if (type == "BOOL") {
      PlainValue v;
      v.kind = PlainValue::Kind::Bool;
      // peek first, so only a JSON boolean is taken, as decode requires.
      ok = r.peek() == wire::Reader::Kind::Bool && r.boolean(v.boolean);
      if (ok) visitor_.scalar(v);
    } else if (type == "NULL") {
      // The NULL member's value is skipped unread, as decode ignores it.
      ok = r.skip();
      if (ok) visitor_.scalar(PlainValue{});
    } else if (type == "L") {
      ok = list(r, [&](wire::Reader& e) { return value(e, depth + 1); });
    } else if (type == "M") {
      ok = r.peek() == wire::Reader::Kind::Object && map(r, depth + 1);
    } else if (type == "SS" || type == "NS" || type == "BS") {
      // SS, NS and BS elements are read as S, N and B scalars.
      const std::string one = type.substr(0, 1);
      ok = list(r, [&](wire::Reader& e) { return scalar(e, one); });
    }
    // Exactly one member.
    return ok && !r.nextKey(false, name) && !r.failed();
  }

 private:
  bool scalar(wire::Reader& r, std::string_view type) {
    std::string_view text;
    // Only a JSON string is accepted, as text, number and bytes in decode each require.
    if (r.peek() != wire::Reader::Kind::String || !r.string(text)) return false;
    Result<PlainValue> v;
    if (type == "S") {
      v = PlainValue{};
      v->kind = PlainValue::Kind::String;
      v->text.assign(text);
    } else if (type == "N") {
      v = numberOf(std::string(text));
    } else {
      v = bytesOf(text);
    }
    // A bad number or bad base64 ends the walk, where decode would return an error.
    if (!v) return false;
    visitor_.scalar(*v);
    return true;
  }

  template <class F>
  bool list(wire::Reader& r, F element) {
    if (r.peek() != wire::Reader::Kind::Array || !r.beginArray()) return false;
    // Whether a first element exists is learnt before beginList, which needs the empty flag.
    const bool any = r.nextElement(true);
    if (r.failed()) return false;
    visitor_.beginList(!any);
    for (bool more = any; more; more = r.nextElement(false))
      if (!element(r)) return false;
    if (r.failed()) return false;
    visitor_.endList();
    return true;
  }

  PlainVisitor& visitor_;
};

}  // namespace

void walkItem(const PlainMap& item, PlainVisitor& visitor) { walkMap(item, visitor); }

bool walkItemAnswer(std::string_view answer, PlainVisitor& visitor) {
  wire::Reader r(answer);
  if (!r.beginObject()) return false;
  std::optional<std::string_view> item;
  std::string_view name;
  // Top-level members other than Item are skipped. A second Item, or one that is not an object
  // (null included), makes the walk give up.
  for (bool first = true; r.nextKey(first, name); first = false) {
    if (name != "Item") {
      if (!r.skip()) return false;
      continue;
    }
    std::string_view span;
    if (item || r.peek() != wire::Reader::Kind::Object || !r.skip(span)) return false;
    item = span;
  }
  if (!r.finish(true) || !item) return false;
  // An empty item is "not found", which the document way says.
  wire::Reader probe(*item);
  // probe is a throwaway reader over the same span; it checks for a first member without feeding
  // the visitor.
  if (std::string_view first; !probe.beginObject() || !probe.nextKey(true, first)) return false;
  wire::Reader one(*item);
  TextWalk walk(visitor);
  // Item members start at depth 1, as in decodeItem.
  if (!walk.map(one, 1) || !one.finish(true)) return false;
  return true;
}

Result<nlohmann::json> itemOfAnswer(nlohmann::json answer) {
  if (!answer.is_object()) return fail("SerializationError: failed decoding JSON response");
  auto it = answer.find("Item");
  // A missing or null Item means not found and gives an empty object.
  if (it == answer.end() || it->is_null()) return nlohmann::json::object();
  if (!it->is_object()) return fail("SerializationError: failed decoding JSON response");
  return std::move(*it);
}

Result<PlainValue> decodeAttribute(const nlohmann::json& attribute) { return decode(attribute, 1); }

Result<PlainMap> decodeItem(const nlohmann::json& item) {
  // A null item decodes to an empty map.
  if (item.is_null()) return PlainMap{};
  return mapOf(item, 1);
}

// Errors from the call and from parsing the text are passed on unchanged.
Result<nlohmann::json> DynamoDB::getItem(std::string_view table, const nlohmann::ordered_json& key) const {
  auto text = getItemAnswer(table, key);
  if (!text) return std::unexpected(text.error());
  auto answer = parseJsonAnswer(*text);
  if (!answer) return std::unexpected(answer.error());
  return itemOfAnswer(std::move(*answer));
}

// ordered_json keeps TableName before Key in the request body.
Result<std::string> DynamoDB::getItemAnswer(std::string_view table, const nlohmann::ordered_json& key) const {
  nlohmann::ordered_json input;
  input["TableName"] = table;
  input["Key"] = key;
  return callJsonText(session_, kDynamoDBService, "GetItem", input);
}

}  // namespace qx::aws
