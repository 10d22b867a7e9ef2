// The JSON document model and the one writer every record and request goes
// through. Pass-through values are nlohmann::json: integers stay exact 64-bit
// integers and object members sort by key bytes. The writer produces the bytes
// the services expect: compact, HTML-safe escapes, Go-style number forms.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace qx::wire {

// Documents nested deeper than this are refused when read, so hostile input
// cannot exhaust the stack of the code that walks them. Every JSON and XML
// document from outside goes through this one limit: JSON through parse and
// parseFirst below, XML through xmlTooDeep before it is loaded.
inline constexpr size_t kMaxDepth = 10000;

// True when the XML text nests elements deeper than kMaxDepth. Comments,
// processing instructions, CDATA and quoted attribute values are skipped;
// anything else that looks like a start tag counts, so a document that is not
// well-formed errs on the deep side.
bool xmlTooDeep(std::string_view text);

// Who reads the JSON text written. Machine: the bytes the services and other programs
// expect, exactly. Person: a terminal shows it, so the C1 control characters
// (U+0080 to U+009F, CSI among them, which many terminals obey like ESC) are
// escaped as \u0080 to \u009f as well; the JSON value is the same.
enum class Audience { Machine, Person };

// Compact with indent < 0; otherwise one member per line, indented by that many
// spaces per level, "key": value, empty containers as {} and [].
std::string dump(const nlohmann::ordered_json& v, int indent = -1, Audience audience = Audience::Machine);
std::string dump(const nlohmann::json& v, int indent = -1, Audience audience = Audience::Machine);

// Appends s as a JSON string literal: quotes, \" \\ \n \r \t, other control
// characters as \u00XX (C1 ones too for a person), < > & as \u003c \u003e
// \u0026, U+2028/U+2029 escaped, and every byte that is not valid UTF-8 as
// \ufffd.
void appendQuoted(std::string& out, std::string_view s, Audience audience = Audience::Machine);
std::string quote(std::string_view s, Audience audience = Audience::Machine);

// A float64 in its shortest form that reads back exactly: plain decimals,
// exponent form only below 1e-6 or from 1e21 on ("1e+21", "1e-7").
// Non-finite values have no JSON form and are written as null.
std::string formatFloat(double v);

// Reads exactly one JSON document; anything but white space after it is an error.
Result<nlohmann::json> parse(std::string_view text);

// Reads the first JSON document of text and ignores what follows it, the way a
// stream decoder reads an HTTP body.
Result<nlohmann::json> parseFirst(std::string_view text);

}  // namespace qx::wire

namespace qx::wire {

// The text as the readers above see it: every byte that is not valid UTF-8
// replaced by U+FFFD. storage holds the copy when one was needed.
std::string_view toValidUTF8(std::string_view text, std::string& storage);

}  // namespace qx::wire

namespace qx::wire::detail {

// Length of the valid UTF-8 sequence at the start of s, or 0 when its first
// byte does not start one.
size_t utf8SequenceLength(std::string_view s);

// True when text nests brackets (outside strings) deeper than kMaxDepth:
// the check the readers above make before reading.
bool nestsTooDeep(std::string_view text);

}  // namespace qx::wire::detail
