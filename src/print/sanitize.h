// Text that came from outside the program (service records, error messages,
// CSV cells) is data. Before it is written for a person it goes through
// caret(), so a value holding terminal control sequences cannot clear the
// screen or set the window title; before it goes into a paste-ready command
// line it goes through shellWord(), so a pasted line never runs what a service
// put into a value.
#pragma once

#include <string>
#include <string_view>

namespace qx::print {

// C0 controls other than line feed and tab, and DEL, in caret notation (ESC as
// "^[", DEL as "^?"); C1 controls (U+0080 to U+009F) as "M-" plus the caret
// form of the matching C0 control, as cat -v shows them; the bidirectional
// controls U+202A..U+202E and U+2066..U+2069 as "<U+202E>" and so on (see
// core/caret.h). Everything else, including invalid UTF-8 bytes, is kept.
std::string caret(std::string_view s);

// caret() for text that holds our own colours around outside values (a table
// cell, a report line): colour sequences of the forms the palette writes
// (ESC "[" codes "m", the codes among 0, 1, 2, 4 and 31 to 36) are kept;
// every other control, including any other escape sequence, is shown in caret
// form. A value that was already passed through caret() stays as it is.
std::string caretKeepColours(std::string_view s);

// True when caret() would change nothing.
bool isCaretClean(std::string_view s);

// The text in single quotes for a POSIX shell, each ' written as '\''.
std::string shellQuoted(std::string_view s);

// The text as it is when it is a plain shell word (letters, digits and
// "._:/@=+-", not empty); otherwise shellQuoted().
std::string shellWord(std::string_view s);

// A value as it goes into a printed paste-ready command line: shellWord(), then
// caret() (the line is also read on a terminal). An empty value stays empty, as
// the hints have always shown a missing value.
std::string hintWord(std::string_view s);

}  // namespace qx::print
