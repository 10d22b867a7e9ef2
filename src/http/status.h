// The standard reason phrases of HTTP status codes, as error and log texts
// show them next to the code.
#pragma once

#include <string_view>

namespace qx::http {

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view statusText(long code);

}  // namespace qx::http
