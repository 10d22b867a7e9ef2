// `objects`: reads objects of a project's collection from the objects
// pipeline's store and prints each as JSON (pretty and coloured, or compact
// with --raw).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "aws/dynamodb.h"
#include "cmd/runner.h"
#include "core/palette.h"
#include "core/result.h"

namespace qx::cmd::objects {

struct Params {
  std::string ProjectID;
  std::string Source;  // empty: worked out from the project's source type
  std::string Collection;
  std::vector<std::string> ObjectIDs;
  bool Raw = false;
};

// "<project>::<source>::<collection>::<hex>", hex being the lower-case
// hexadecimal of the bytes of the object ID's standard Base64 text.
std::string ObjectInternalID(std::string_view projectID, std::string_view source, std::string_view collection,
                             std::string_view objectID);

// Reads and prints each object in order; the first failure ends the command.
Result<void> Objects(Runner& r, const Params& p);

// Compact JSON: keys sorted, < > & escaped, numbers in their shortest form
// (integers without a decimal point), byte strings as Base64 texts.
std::string compactJSON(const aws::PlainMap& object);
// One member per line, two spaces per level, coloured by the palette.
std::string prettyJSON(const aws::PlainMap& object, const Palette& pal);

// Writes an object from a walk over it (aws::PlainVisitor), so an object read
// value by value is written without being held as values. Without a palette
// it writes the compact form, with one the pretty form.
class JSONWriter : public aws::PlainVisitor {
 public:
  JSONWriter() = default;  // compact
  explicit JSONWriter(const Palette& pal) : pal_(&pal) {}  // pretty
  std::string out;

  void restart();
  void scalar(const aws::PlainValue& v) override;
  void beginList(bool empty) override;
  void endList() override;
  void beginMap(bool empty) override;
  void key(std::string_view name) override;
  void endMap() override;

 private:
  struct Level {
    bool first;  // nothing written in it yet
    bool empty;
  };
  void separate();  // before a value or a key
  void indent(size_t depth);
  void open(bool empty, std::string_view brackets);
  void close(char bracket);
  std::string text(std::string_view color, std::string_view quoted) const;

  const Palette* pal_ = nullptr;  // null: compact
  std::vector<Level> levels_;  // per open container
  bool afterKey_ = false;
};

}  // namespace qx::cmd::objects
