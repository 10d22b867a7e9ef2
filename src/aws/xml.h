// The one way AWS XML answers (query-protocol results, query and S3 errors)
// are read: through the shared nesting limit first, then pugixml.
#pragma once

#include <string_view>

#include <pugixml.hpp>

#include "wire/json.h"

namespace qx::aws {

// Loads text into doc; false when it nests deeper than wire::kMaxDepth or is
// not well-formed XML.
inline bool loadXml(pugi::xml_document& doc, std::string_view text) {
  if (wire::xmlTooDeep(text)) return false;
  return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
}

}  // namespace qx::aws
