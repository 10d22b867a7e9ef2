// How much room a text takes on a terminal: colour sequences take none, and a
// character takes the columns the terminal draws it in, not its byte count.
#pragma once

#include <string>
#include <string_view>

namespace qx::print {

// The text with every ANSI control sequence (ESC "[" ... final byte) removed.
std::string stripAnsi(std::string_view text);

// Terminal columns the text takes: escape sequences count nothing, wide (East
// Asian) characters two, combining marks none, other characters one. A byte
// that is not valid UTF-8 counts as one column.
int visibleWidth(std::string_view text);

// The text in upper case, character by character; escape sequences are kept
// as they are so that a coloured header keeps its colour.
std::string upperVisible(std::string_view text);

}  // namespace qx::print
