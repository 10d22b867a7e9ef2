// The two JSON forms of an object read from the objects store.
#include "cmd/objects/objects.h"

#include "core/base64.h"
#include "print/sanitize.h"
#include "wire/json.h"

namespace qx::cmd::objects {
namespace {

using aws::PlainValue;
using Kind = PlainValue::Kind;

// Numbers a double holds exactly in their shortest form; others with every
// stored digit rather than rounded.
std::string numberText(const PlainValue& v) { return v.exact ? wire::formatFloat(v.number) : v.text; }

// Scalars in JSON form; byte strings travel as Base64 texts, as JSON has no
// binary type.
std::string scalarText(const PlainValue& v, wire::Audience audience = wire::Audience::Machine) {
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean ? "true" : "false";
    case Kind::Number: return numberText(v);
    case Kind::String: return wire::quote(v.text, audience);
    case Kind::Bytes: return wire::quote(Base64Encode(v.text), audience);
    default: return "";
  }
}

void compact(std::string& out, const PlainValue& v);

void compactMap(std::string& out, const aws::PlainMap& m) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ',';
    first = false;
    wire::appendQuoted(out, key);
    out += ':';
    compact(out, value);
  }
  out += '}';
}

void compact(std::string& out, const PlainValue& v) {
  if (v.kind == Kind::Map) return compactMap(out, v.map);
  if (v.kind != Kind::List) {
    out += scalarText(v);
    return;
  }
  out += '[';
  for (size_t i = 0; i < v.list.size(); ++i) {
    if (i) out += ',';
    compact(out, v.list[i]);
  }
  out += ']';
}

// Bold and coloured, as the pretty form shows each kind of value.
constexpr std::string_view kKeyColor = "1;34";
constexpr std::string_view kStringColor = "1;32";
constexpr std::string_view kNumberColor = "1;36";
constexpr std::string_view kBoolColor = "1;33";
constexpr std::string_view kNullColor = "1;30";

struct Pretty {
  const Palette& pal;
  std::string out;

  void indent(int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

  // Quoted texts are shown to a person: they are written with C1 control
  // characters escaped like the C0 ones (the same JSON), and DEL, which JSON
  // leaves as it is, in caret form.
  std::string text(std::string_view color, std::string_view quoted) { return pal.paint(color, print::Caret(quoted)); }

  void map(const aws::PlainMap& m, int depth) {
    if (m.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : m) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      out += text(kKeyColor, wire::quote(key, wire::Audience::Person));
      out += ": ";
      this->value(value, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += '}';
  }

  void list(const std::vector<PlainValue>& l, int depth) {
    if (l.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < l.size(); ++i) {
      if (i) out += ",\n";
      indent(depth + 1);
      value(l[i], depth + 1);
    }
    out += '\n';
    indent(depth);
    out += ']';
  }

  void value(const PlainValue& v, int depth) {
    switch (v.kind) {
      case Kind::Map: return map(v.map, depth);
      case Kind::List: return list(v.list, depth);
      case Kind::Null: out += pal.paint(kNullColor, "null"); return;
      case Kind::Bool: out += pal.paint(kBoolColor, scalarText(v)); return;
      case Kind::Number: out += pal.paint(kNumberColor, scalarText(v)); return;
      case Kind::String:
      case Kind::Bytes: out += text(kStringColor, scalarText(v, wire::Audience::Person)); return;
    }
  }
};

}  // namespace

std::string compactJSON(const aws::PlainMap& object) {
  std::string out;
  compactMap(out, object);
  return out;
}

std::string prettyJSON(const aws::PlainMap& object, const Palette& pal) {
  Pretty p{pal, {}};
  p.map(object, 0);
  return std::move(p.out);
}

}  // namespace qx::cmd::objects
