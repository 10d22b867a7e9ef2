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
    case Kind::Bytes: return wire::quote(base64Encode(v.text), audience);
    default: return "";
  }
}

// Bold and coloured, as the pretty form shows each kind of value.
constexpr std::string_view kKeyColor = "1;34";
constexpr std::string_view kStringColor = "1;32";
constexpr std::string_view kNumberColor = "1;36";
constexpr std::string_view kBoolColor = "1;33";
constexpr std::string_view kNullColor = "1;30";

}  // namespace

void JSONWriter::restart() {
  out.clear();
  levels_.clear();
  afterKey_ = false;
}

void JSONWriter::indent(size_t depth) { out.append(depth * 2, ' '); }

// Quoted texts are shown to a person: they are written with C1 control
// characters escaped like the C0 ones (the same JSON), and DEL, which JSON
// leaves as it is, in caret form.
std::string JSONWriter::text(std::string_view color, std::string_view quoted) const {
  return pal_->paint(color, print::caret(quoted));
}

// The pretty form puts each member on a line of its own, indented by its
// depth.
void JSONWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
  } else if (!levels_.empty()) {
    if (!levels_.back().first) out += pal_ ? ",\n" : ",";
    levels_.back().first = false;
    if (pal_) indent(levels_.size());
  }
}

// The pretty form writes an empty container whole at once, "[]" or "{}".
void JSONWriter::open(bool empty, std::string_view brackets) {
  separate();
  if (pal_ && empty) {
    out += brackets;
  } else {
    out += brackets[0];
    if (pal_) out += '\n';
  }
  levels_.push_back({true, empty});
}

void JSONWriter::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (pal_) {
    if (empty) return;
    out += '\n';
    indent(levels_.size());
  }
  out += bracket;
}

void JSONWriter::scalar(const PlainValue& v) {
  separate();
  if (!pal_) {
    out += scalarText(v);
    return;
  }
  switch (v.kind) {
    case Kind::Null: out += pal_->paint(kNullColor, "null"); return;
    case Kind::Bool: out += pal_->paint(kBoolColor, scalarText(v)); return;
    case Kind::Number: out += pal_->paint(kNumberColor, scalarText(v)); return;
    default: out += text(kStringColor, scalarText(v, wire::Audience::Person)); return;
  }
}

void JSONWriter::beginList(bool empty) { open(empty, "[]"); }
void JSONWriter::endList() { close(']'); }
void JSONWriter::beginMap(bool empty) { open(empty, "{}"); }
void JSONWriter::endMap() { close('}'); }

void JSONWriter::key(std::string_view name) {
  separate();
  if (pal_) {
    out += text(kKeyColor, wire::quote(name, wire::Audience::Person));
    out += ": ";
  } else {
    wire::appendQuoted(out, name);
    out += ':';
  }
  afterKey_ = true;
}

std::string compactJSON(const aws::PlainMap& object) {
  JSONWriter w;
  aws::walkItem(object, w);
  return std::move(w.out);
}

std::string prettyJSON(const aws::PlainMap& object, const Palette& pal) {
  JSONWriter w(pal);
  aws::walkItem(object, w);
  return std::move(w.out);
}

}  // namespace qx::cmd::objects
