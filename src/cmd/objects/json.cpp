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

// Bold and coloured, as the pretty form shows each kind of value.
constexpr std::string_view kKeyColor = "1;34";
constexpr std::string_view kStringColor = "1;32";
constexpr std::string_view kNumberColor = "1;36";
constexpr std::string_view kBoolColor = "1;33";
constexpr std::string_view kNullColor = "1;30";

}  // namespace

void CompactWriter::restart() {
  out.clear();
  first_.clear();
  afterKey_ = false;
}

void CompactWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
  } else if (!first_.empty()) {
    if (!first_.back()) out += ',';
    first_.back() = false;
  }
}

void CompactWriter::scalar(const PlainValue& v) {
  separate();
  out += scalarText(v);
}

void CompactWriter::beginList(bool) {
  separate();
  out += '[';
  first_.push_back(true);
}

void CompactWriter::endList() {
  out += ']';
  first_.pop_back();
}

void CompactWriter::beginMap(bool) {
  separate();
  out += '{';
  first_.push_back(true);
}

void CompactWriter::key(std::string_view name) {
  if (!first_.back()) out += ',';
  first_.back() = false;
  wire::appendQuoted(out, name);
  out += ':';
  afterKey_ = true;
}

void CompactWriter::endMap() {
  out += '}';
  first_.pop_back();
}

void PrettyWriter::restart() {
  out.clear();
  levels_.clear();
  afterKey_ = false;
}

void PrettyWriter::indent(size_t depth) { out.append(depth * 2, ' '); }

// Quoted texts are shown to a person: they are written with C1 control
// characters escaped like the C0 ones (the same JSON), and DEL, which JSON
// leaves as it is, in caret form.
std::string PrettyWriter::text(std::string_view color, std::string_view quoted) const {
  return pal_.paint(color, print::Caret(quoted));
}

void PrettyWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
  } else if (!levels_.empty()) {
    if (!levels_.back().first) out += ",\n";
    levels_.back().first = false;
    indent(levels_.size());
  }
}

void PrettyWriter::open(bool empty, std::string_view brackets) {
  separate();
  if (empty) {
    out += brackets;
  } else {
    out += brackets[0];
    out += '\n';
  }
  levels_.push_back({true, empty});
}

void PrettyWriter::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (empty) return;
  out += '\n';
  indent(levels_.size());
  out += bracket;
}

void PrettyWriter::scalar(const PlainValue& v) {
  separate();
  switch (v.kind) {
    case Kind::Null: out += pal_.paint(kNullColor, "null"); return;
    case Kind::Bool: out += pal_.paint(kBoolColor, scalarText(v)); return;
    case Kind::Number: out += pal_.paint(kNumberColor, scalarText(v)); return;
    default: out += text(kStringColor, scalarText(v, wire::Audience::Person)); return;
  }
}

void PrettyWriter::beginList(bool empty) { open(empty, "[]"); }
void PrettyWriter::endList() { close(']'); }
void PrettyWriter::beginMap(bool empty) { open(empty, "{}"); }

void PrettyWriter::key(std::string_view name) {
  if (!levels_.back().first) out += ",\n";
  levels_.back().first = false;
  indent(levels_.size());
  out += text(kKeyColor, wire::quote(name, wire::Audience::Person));
  out += ": ";
  afterKey_ = true;
}

void PrettyWriter::endMap() { close('}'); }

std::string compactJSON(const aws::PlainMap& object) {
  CompactWriter w;
  aws::walkItem(object, w);
  return std::move(w.out);
}

std::string prettyJSON(const aws::PlainMap& object, const Palette& pal) {
  PrettyWriter w(pal);
  aws::walkItem(object, w);
  return std::move(w.out);
}

}  // namespace qx::cmd::objects
