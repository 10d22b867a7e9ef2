// CSV as operators' spreadsheets exchange it (RFC 4180, comma separated).
//
// Reader: a UTF-8 byte-order mark at the start of the input skipped (as
// spreadsheet programs write one), line-feed or carriage-return-line-feed
// line ends, empty lines skipped, every record with as many fields as the first one (or as the
// caller says), a quoted field with its inner quotes doubled and every byte
// inside it kept (CR LF and a lone CR too). It refuses, with the line and
// column of the fault: a quote inside an unquoted field, a quoted field with
// anything but a comma or the line end after its closing quote or without a
// closing quote, a carriage return outside quotes that is not followed by a
// line feed (a file saved with CR-only line ends would otherwise read as one
// long header), a NUL byte, invalid UTF-8, a field longer than kMaxFieldBytes
// (so a runaway quote cannot swallow the rest of a large file into memory),
// a record longer than kMaxRecordBytes, and a record with more fields than
// the first one (or than kMaxFields for the first one itself). The last three
// are checked as the bytes arrive, so a hostile input costs at most one
// record's worth of memory: a few MiB, never the size of the input.
//
// Writer: a field is quoted, its quotes doubled, when it holds a comma, a
// quote, a CR or a LF, or begins with a white-space character; an empty field
// never is. Lines end with a line feed.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qx::csv {

inline constexpr size_t kMaxFieldBytes = 64 * 1024;
// A record's bytes from its first to its line end, separators, quotes and
// line ends inside quoted fields included.
inline constexpr size_t kMaxRecordBytes = 4 * 1024 * 1024;
// Fields of one record; the column limit of common spreadsheet programs.
inline constexpr size_t kMaxFields = 16384;

struct Record {
  std::vector<std::string> fields;
  int line = 0;  // the line the record starts on, counting from 1
};

class Reader {
 public:
  // Reads in through a buffer of its own of 4096 bytes. fieldsPerRecord is
  // the number of fields every record must have; 0 takes it from the first
  // record (at most kMaxFields).
  explicit Reader(std::istream& in, size_t fieldsPerRecord = 0);

  // The next record, or none at the end of input. Errors read
  // "parse error on line 3, column 7: bare \" in non-quoted-field",
  // "parse error on line 4, column 9: wrong number of fields: more than 5",
  // "record on line 4: wrong number of fields: 3 instead of 5" and the like;
  // after an error the reader stays failed.
  Result<std::optional<Record>> next();

 private:
  int get();   // next byte, or -1 at the end of input
  int peek();
  // Fails the reader for good with a parse error at line and column.
  Error failAt(int line, int column, std::string_view cause);

  std::istream& in_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int line_ = 1;
  int column_ = 0;  // byte column of the last byte read on the current line
  size_t recordBytes_ = 0;  // bytes read since the current record began
  size_t fieldsPerRecord_ = 0;
  bool bomChecked_ = false;  // a UTF-8 byte-order mark at the start is skipped
  std::optional<Error> failed_;
};

// Every record of text, for callers that hold the whole input (and for the
// fuzz target).
Result<std::vector<Record>> readAll(std::string_view text);

// Writes records through a buffer of bufferSize bytes to sink, which is
// handed a full buffer at a time and returns false when the write failed.
class Writer {
 public:
  using Sink = std::function<bool(std::string_view)>;
  explicit Writer(Sink sink, size_t bufferSize = 4096);

  // False once any write to the sink has failed.
  bool write(const std::vector<std::string_view>& fields);
  // Hands what is buffered to the sink; false when that or an earlier write
  // failed.
  bool flush();

  // Whether a field is written in quotes.
  static bool needsQuotes(std::string_view field);

 private:
  void append(std::string_view s);

  Sink sink_;
  size_t size_;
  std::string buf_;
  bool ok_ = true;
};

}  // namespace qx::csv
