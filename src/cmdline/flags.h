// Flags with the semantics operators know from Go command lines: --name value,
// --name=value, -n value, -nvalue, grouped short booleans (-abc), --bool=false,
// comma-separated repeatable lists, Go duration syntax.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/time.h"

namespace qx::cmdline {

enum class FlagKind { String, Bool, Int64, Duration, StringList, StringArray };

// Where a flag's parsed value lives: a field of the command's parameter record.
using FlagTarget = std::variant<std::string*, bool*, int64_t*, Duration*, std::vector<std::string>*>;

struct Flag {
  std::string name;
  char shorthand = 0;  // 0: no short name
  std::string usage;
  FlagKind kind = FlagKind::String;
  FlagTarget target;
  std::string defaultText;  // the default as the help shows it
  bool hidden = false;
  bool changed = false;  // set on the command line
  bool listTouched = false;  // a list's first value replaces the default, later ones append

  // Parses one value into the target. The error names nothing but the cause;
  // the parser adds which flag it was.
  Result<void> set(std::string_view value);
  // "string", "int", "duration", "strings", "stringArray"; empty for bools.
  std::string_view typeName() const;
  bool isBool() const { return kind == FlagKind::Bool; }
};

class FlagSet {
 public:
  Flag& string(std::string* target, std::string name, char shorthand, std::string def, std::string usage);
  Flag& boolean(bool* target, std::string name, char shorthand, bool def, std::string usage);
  Flag& int64(int64_t* target, std::string name, char shorthand, int64_t def, std::string usage);
  Flag& duration(Duration* target, std::string name, char shorthand, Duration def, std::string usage);
  Flag& stringList(std::vector<std::string>* target, std::string name, char shorthand, std::string usage);
  Flag& stringArray(std::vector<std::string>* target, std::string name, char shorthand, std::string usage);

  Flag* find(std::string_view name);
  Flag* findShort(char c);
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Value parsers, exposed for tests.
Result<bool> parseBool(std::string_view s);
Result<int64_t> parseInt64(std::string_view s);
Result<Duration> parseDuration(std::string_view s);
Result<std::vector<std::string>> parseCSVRecord(std::string_view s);

}  // namespace qx::cmdline
