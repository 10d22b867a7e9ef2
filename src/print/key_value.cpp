/*
 * Builds the never-wrapped key and value table and joins a list into one cell.
 */
#include "print/key_value.h"

namespace qx::print {

Table keyValueTable() {
  Table t;
  t.setAutoWrap(false);
  return t;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes only between items, so an empty list gives empty text.
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace qx::print
