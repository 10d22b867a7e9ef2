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

}  // namespace qx::cmd::objects
