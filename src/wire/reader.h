// A strict pull reader of JSON text, for decoding large answers straight into
// records without building a document first. It reads exactly the JSON the
// document reader of wire/json.h reads, with one difference: it gives up
// (failed() turns true) on anything it does not handle the same way: a
// syntax error, nesting deeper than kMaxDepth, a byte-order mark, bytes that
// are not valid UTF-8 inside a string. It keeps no message: a caller whose
// read failed reads the same text again with the document reader, which
// produces the error (or, for the cases given up on, the value).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::wire {

class Reader {
 public:
  enum class Kind : char { Null, Bool, Number, String, Array, Object, Bad };

  // depth: how deep the text's value sits in a larger document it was cut
  // from, so the depth limit counts as it would there.
  explicit Reader(std::string_view text, size_t depth = 0) : text_(text), depth_(depth) {}

  // The kind of the next value, after skipping white space; nothing is
  // consumed. Bad at the end of the text or on a byte no value starts with.
  Kind peek();

  bool null();
  bool boolean(bool& out);
  // A number token, exactly as written; integer is true when it has neither
  // fraction nor exponent.
  bool number(std::string_view& token, bool& integer);
  // A string's text with its escapes resolved: a view into the text, or into
  // a buffer of the reader's own (valid until the next string is read) when
  // it held escapes.
  bool string(std::string_view& out);

  // Objects: beginObject reads "{"; then, as long as nextKey returns true
  // (with first true only for the first call), a key followed by its value,
  // which the caller reads. nextKey returns false after the closing "}" and
  // on failure (see failed()). The key stays valid until the next key.
  bool beginObject();
  bool nextKey(bool first, std::string_view& key);
  // Arrays likewise: nextElement returns true when an element follows.
  bool beginArray();
  bool nextElement(bool first);

  // Reads over one value of any kind, checking it as strictly as the others.
  bool skip();
  // Like skip, and gives the value's text.
  bool skip(std::string_view& span);

  // After the top-level value: strict requires nothing but white space to
  // follow; otherwise what follows is ignored, as the document reader's
  // parseFirst does, except that it must not nest deeper than kMaxDepth.
  bool finish(bool strict);

  bool failed() const { return failed_; }
  bool fail() {
    failed_ = true;
    return false;
  }

 private:
  void skipSpace();
  bool literal(std::string_view word);
  bool readString(std::string& scratch, std::string_view& out);
  // The opening bracket of a value of the given kind.
  bool open(Kind kind);
  // Past the "," before the next member or element (not on the first), or
  // past the closing bracket, returning false then.
  bool next(bool first, char close);

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_;
  bool failed_ = false;
  std::string scratch_;
  std::string keyScratch_;
};

}  // namespace qx::wire
