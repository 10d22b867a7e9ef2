// Standard Base64 (RFC 4648 alphabet, "=" padding), as AWS sends binary
// values in JSON and as the SQL clients and object IDs expect them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx {

std::string base64Encode(std::string_view bytes);

// The bytes of a padded Base64 text; nothing when the text is not one
// (wrong length, a character outside the alphabet, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace qx
