// The wire trace's hiders: what of a body the trace shows. JSON and XML
// bodies are walked (never parsed into documents: a body may be cut short,
// broken, or nested deeper than any stack) and the values the trace must not
// show are replaced by "<hidden>", keeping what was hidden so that later
// copies are hidden too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::http::detail {

inline constexpr std::string_view kHidden = "<hidden>";
// Values shorter than this are never remembered: hiding every copy of them
// would hide ordinary text.
inline constexpr size_t kMinSecret = 4;

enum class BodyKind { Json, Xml, Other };

// What a body is, by its first character after a UTF-8 byte order mark and
// white space: '{' or '[' JSON, '<' XML.
BodyKind kindOf(std::string_view body);

// The text of a JSON string literal's inside, escapes resolved; tolerant of
// a literal cut short or badly escaped (what cannot be read is kept).
std::string unescapeJson(std::string_view s);

// Walks JSON text (which may be cut short, or not JSON at all) and replaces
// the value of every object member the rule picks with "<hidden>", keeping
// the strings and scalars it hid in found.
class JsonHider {
 public:
  // depth: 1 for the members of the outermost object.
  using Rule = std::function<bool(size_t depth, std::string_view key)>;

  JsonHider(std::string_view s, Rule rule, std::vector<std::string>* found)
      : s_(s), rule_(std::move(rule)), found_(found) {}

  std::string run();

  std::string method;  // the outermost object's "method" member, when it is a string

 private:
  struct Literal {
    size_t end;
    bool closed;
  };
  Literal literalAt(size_t i) const;
  size_t stringEnd(size_t i) const { return literalAt(i).end; }
  std::string textAt(size_t i) const;
  size_t skipSpace(size_t i) const;
  void keep(std::string value);
  size_t skipValue(size_t i);

  std::string_view s_;
  Rule rule_;
  std::vector<std::string>* found_;
};

// The JSON-RPC method a request body names in its outermost "method" member
// (empty when it names none).
std::string rpcMethodOf(std::string_view body, size_t limit);

// Every string literal of JSON text whose value holds one of the secrets
// (longest first), whatever escapes spell it (\u0040 for @, \/ for /, once
// or twice escaped), rewritten with the secret replaced by "<REDACTED>".
std::string redactJsonStrings(std::string_view s, const std::vector<std::string>& secrets);

// The contents of XML elements whose names mark them secret hidden, keeping
// what was hidden in found.
std::string hideXml(std::string_view s, std::vector<std::string>& found);

}  // namespace qx::http::detail
