// A text in double quotes with backslash escapes, the way operators see
// strings quoted in messages: nothing inside can end the quotes or act on the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace qx::print {

// "..." with \" and \\, \a \b \f \n \r \t \v, other control and non-printing
// characters as \xNN (below U+0080), \uNNNN or \UNNNNNNNN, and each byte that
// is not valid UTF-8 as \xNN. Printable characters, including non-ASCII
// letters and symbols and the ASCII space, stay as they are.
std::string quoted(std::string_view s);

}  // namespace qx::print
