// Showing text that came from outside the program on a terminal without
// letting it act there: control characters in caret notation, as cat -v
// shows them. The print layer builds its sanitizing helpers on these; the
// HTTP wire trace, which sits below it, uses them directly.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// C0 controls other than line feed and tab, and DEL, in caret notation (ESC as
// "^[", DEL as "^?"); C1 controls (U+0080 to U+009F) as "M-" plus the caret
// form of the matching C0 control; the bidirectional embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069) as "<U+202E>" and so on.
// Everything else, including invalid UTF-8 bytes, is kept as it is.
std::string caret(std::string_view s);

// True when caret() would change nothing.
bool isCaretClean(std::string_view s);

// The caret form of bytes that need not be text at all (a body on the wire):
// as caret(), and every byte that is not part of a well-formed UTF-8 sequence is
// shown as "M-" plus the caret form of its low seven bits ("M-^?" for 0xFF,
// "M-A" for a lone 0xC1), so the result is always valid UTF-8.
std::string caretBytes(std::string_view s);

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the
// byte there does not start one.
size_t utf8SequenceAt(std::string_view s, size_t i);

}  // namespace qx
