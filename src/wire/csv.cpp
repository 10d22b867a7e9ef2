/*
 * Reads and writes comma-separated records. Reader::next pulls bytes through a fixed buffer with
 * peek and get, skips a leading byte-order mark once and any empty lines, then parses fields one
 * at a time, quoted or bare, checking each data byte for NUL, UTF-8 validity and size limits as it
 * arrives. The first record fixes the field count unless the caller gave one, and an error is
 * stored in failed_ and returned by every later call. readAll drives a Reader over an in-memory
 * string until no record comes back. Writer quotes fields that need it, doubles inner quotes, and
 * batches output in a buffer handed to the sink when it fills or on flush.
 */
#include "wire/csv.h"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

namespace qx::csv {
namespace {

// Causes used with failAt; the field-count and length errors build their text with fmt instead.
constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kBadQuote = "extraneous or missing \" in quoted-field";
constexpr std::string_view kLoneCR = "carriage return not followed by line feed outside a quoted field";

// Checks UTF-8 one byte at a time: overlong forms, surrogates and code points
// past U+10FFFF are refused.
class UTF8Check {
 public:
  // need_ counts the continuation bytes still due after a lead byte. lo_ and hi_ bound only the
  // first of them and are reset to 80-BF once it passes. Example: E0 sets need_ to 2 and lo_ to
  // A0, so E0 9F is refused, while E0 A0 80 passes.
  bool feed(unsigned char c) {
    if (need_ > 0) {
      if (c < lo_ || c > hi_) return false;
      lo_ = 0x80, hi_ = 0xBF;
      --need_;
      return true;
    }
    // ASCII needs no state. C0, C1, F5-FF and a stray continuation byte 80-BF all fall to the
    // final else.
    if (c < 0x80) return true;
    if (c >= 0xC2 && c <= 0xDF) {
      need_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need_ = 2;
      if (c == 0xE0) lo_ = 0xA0;
      if (c == 0xED) hi_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need_ = 3;
      if (c == 0xF0) lo_ = 0x90;
      if (c == 0xF4) hi_ = 0x8F;
    } else {
      return false;
    }
    return true;
  }
  // False while a sequence is cut short. The reader asks this at each field end, so a field cannot
  // end inside a character.
  bool complete() const { return need_ == 0; }

 private:
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

// Looks only at the first character of s, which is all needsQuotes needs. Bytes past the end read
// as 0 through at, so a lone C2 or E2 80 is not taken as space.
bool isSpaceRune(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  // Space, plus the ASCII controls 09 to 0D: tab, LF, VT, FF and CR.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
  // U+0085 and U+00A0; U+1680; U+2000-U+200A, U+2028, U+2029, U+202F,
  // U+205F; U+3000.
  auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  if (c == 0xC2) return at(1) == 0x85 || at(1) == 0xA0;
  if (c == 0xE1) return at(1) == 0x9A && at(2) == 0x80;
  // E2 80 80 to E2 80 8A cover U+2000 to U+200A; A8, A9 and AF after E2 80 are U+2028, U+2029 and
  // U+202F.
  if (c == 0xE2 && at(1) == 0x80) return at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF;
  if (c == 0xE2 && at(1) == 0x81) return at(2) == 0x9F;
  if (c == 0xE3) return at(1) == 0x80 && at(2) == 0x80;
  return false;
}

}  // namespace

Reader::Reader(std::istream& in, size_t fieldsPerRecord) : in_(in), fieldsPerRecord_(fieldsPerRecord) {}

// Refills buf_ only when every buffered byte has been used. A read yielding zero bytes sets eof_,
// so later calls return -1 without touching the stream. Bytes come back as 0 to 255, so -1 never
// collides with 0xFF.
int Reader::peek() {
  if (pos_ == len_) {
    if (eof_) return -1;
    in_.read(buf_, sizeof buf_);
    len_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    if (len_ == 0) {
      eof_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

// At end of input nothing moves, so an error there reports the column of the last byte read.
int Reader::get() {
  const int c = peek();
  if (c < 0) return c;
  ++pos_;
  ++column_;
  ++recordBytes_;
  return c;
}

// The stored error is what next() returns again on every later call.
Error Reader::failAt(int line, int column, std::string_view cause) {
  failed_ = Error{fmt::format("parse error on line {}, column {}: {}", line, column, cause)};
  return *failed_;
}

Result<std::optional<Record>> Reader::next() {
  if (failed_) return std::unexpected(*failed_);
  // Spreadsheet programs save "CSV UTF-8" with a byte-order mark; it is not
  // part of the first field (the header's first column name would otherwise
  // carry it). Columns are counted after it.
  if (!bomChecked_) {
    bomChecked_ = true;
    // The mark is skipped by moving pos_ directly, so column_ and recordBytes_ never count it.
    if (peek() == 0xEF && len_ - pos_ >= 3 && static_cast<unsigned char>(buf_[pos_ + 1]) == 0xBB &&
        static_cast<unsigned char>(buf_[pos_ + 2]) == 0xBF)
      pos_ += 3;
  }
  // column_ restarts at 0, so the first byte of the next line is column 1.
  auto newline = [this] {
    ++line_;
    column_ = 0;
  };

  // Empty lines, LF or CR LF, are skipped.
  for (;;) {
    const int c = peek();
    // End of input after only empty lines gives no record, not an empty one.
    if (c < 0) return std::nullopt;
    if (c == '\n') {
      get();
      newline();
      continue;
    }
    if (c == '\r') {
      get();
      // A CR on an empty line must be followed by LF; the error names the CR's column.
      if (peek() != '\n') return std::unexpected(failAt(line_, column_, kLoneCR));
      get();
      newline();
      continue;
    }
    break;
  }

  Record rec;
  // Taken after empty lines are skipped, so it is the line of the record's first byte.
  rec.line = line_;
  // Reset here, so skipped empty lines never count toward kMaxRecordBytes.
  recordBytes_ = 0;
  // With no count fixed yet, the first record may have up to kMaxFields fields.
  const size_t maxFields = fieldsPerRecord_ != 0 ? fieldsPerRecord_ : kMaxFields;
  bool recordDone = false;
  while (!recordDone) {
    std::string field;
    UTF8Check utf8;
    // Adds one data byte to the field, checking it and the record's length.
    auto add = [&](int c) -> Result<void> {
      if (c == 0) return std::unexpected(failAt(line_, column_, "NUL byte in field"));
      if (!utf8.feed(static_cast<unsigned char>(c)))
        return std::unexpected(failAt(line_, column_, "invalid UTF-8 in field"));
      // Checked before appending, so a field holds at most kMaxFieldBytes bytes. recordBytes_
      // already includes this byte, because get counted it.
      if (field.size() >= kMaxFieldBytes)
        return std::unexpected(failAt(line_, column_, fmt::format("field longer than {} bytes", kMaxFieldBytes)));
      if (recordBytes_ > kMaxRecordBytes)
        return std::unexpected(failAt(line_, column_, fmt::format("record longer than {} bytes", kMaxRecordBytes)));
      field += static_cast<char>(c);
      return {};
    };
    // At the byte that ends the field, before a line end moves the position.
    auto ended = [&]() -> Result<void> {
      if (!utf8.complete()) return std::unexpected(failAt(line_, column_, "invalid UTF-8 in field"));
      return {};
    };

    int c = get();
    // A field is quoted only when its very first byte is a quote; a quote later in a bare field
    // fails with kBareQuote.
    if (c == '"') {
      for (;;) {
        c = get();
        // Input ended inside quotes. column_ + 1 points just past the last byte read.
        if (c < 0) return std::unexpected(failAt(line_, column_ + 1, kBadQuote));
        if (c == '"') {
          const int d = peek();
          // Two quotes in a row are one literal quote: "a""b" reads as a"b.
          if (d == '"') {
            get();
            if (auto r = add('"'); !r) return std::unexpected(r.error());
            continue;
          }
          if (auto r = ended(); !r) return std::unexpected(r.error());
          if (d == ',') {
            get();
            break;
          }
          if (d < 0) {
            recordDone = true;
            break;
          }
          if (d == '\n') {
            get();
            newline();
            recordDone = true;
            break;
          }
          get();
          // After a closing quote only a comma, LF, CR LF or the end may follow. For "ab"x this
          // fails with the column of x, which get has just counted.
          if (d != '\r') return std::unexpected(failAt(line_, column_, kBadQuote));
          if (peek() != '\n') return std::unexpected(failAt(line_, column_, kLoneCR));
          get();
          newline();
          recordDone = true;
          break;
        }
        // Inside quotes every byte is data, a CR LF pair or a lone CR
        // included: the writer quotes such a value, so it must read back
        // unchanged.
        if (auto r = add(c); !r) return std::unexpected(r.error());
        // A line feed inside quotes still advances line_, so later error positions stay right;
        // rec.line keeps the start line.
        if (c == '\n') newline();
      }
    } else {
      for (;; c = get()) {
        // Tested before the end test below, so a lone CR is refused rather than taken as a line
        // end.
        if (c == '\r' && peek() != '\n') return std::unexpected(failAt(line_, column_, kLoneCR));
        if (c < 0 || c == ',' || c == '\n' || c == '\r') {
          if (auto r = ended(); !r) return std::unexpected(r.error());
          if (c == '\r') get();  // its line feed
          if (c == '\n' || c == '\r') newline();
          // A comma ends only the field; end of input, LF or CR LF ends the record. "a,\n" gives
          // two fields, the second empty.
          recordDone = c != ',';
          break;
        }
        if (c == '"') return std::unexpected(failAt(line_, column_, kBareQuote));
        if (auto r = add(c); !r) return std::unexpected(r.error());
      }
    }
    rec.fields.push_back(std::move(field));
    // A comma announces one more field: past the limit the record is refused
    // here, at that comma, before the rest of it is read.
    if (!recordDone && rec.fields.size() >= maxFields) {
      // With a fixed count of 5, the comma after the fifth field fails at once, before the rest of
      // the record is read.
      if (fieldsPerRecord_ != 0)
        return std::unexpected(
            failAt(line_, column_, fmt::format("wrong number of fields: more than {}", fieldsPerRecord_)));
      return std::unexpected(failAt(line_, column_, fmt::format("record with more than {} fields", kMaxFields)));
    }
  }

  // The first record sets the count for every later one.
  if (fieldsPerRecord_ == 0) {
    fieldsPerRecord_ = rec.fields.size();
  } else if (rec.fields.size() != fieldsPerRecord_) {
    // Set directly rather than through failAt, because the message names the record's start line
    // and no column.
    failed_ = Error{fmt::format("record on line {}: wrong number of fields: {} instead of {}", rec.line,
                                rec.fields.size(), fieldsPerRecord_)};
    return std::unexpected(*failed_);
  }
  return rec;
}

// Copies text into a stream and reads with no fixed field count. The first error is returned in
// place of the records read so far.
Result<std::vector<Record>> readAll(std::string_view text) {
  std::istringstream in{std::string(text)};
  Reader reader(in);
  std::vector<Record> out;
  for (;;) {
    auto rec = reader.next();
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) return out;
    out.push_back(std::move(**rec));
  }
}

// The reserve lets append fill buf_ to exactly bufferSize before each hand-off.
Writer::Writer(Sink sink, size_t bufferSize) : sink_(std::move(sink)), size_(bufferSize) { buf_.reserve(size_); }

// An empty field reads back empty either way, so it is left bare.
bool Writer::needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // isSpaceRune looks only at the first character, so inner or trailing spaces never force quotes.
  return isSpaceRune(field);
}

// Copies s in pieces no larger than the room left and flushes whenever the buffer reaches exactly
// size_. Example: size_ 4096 with 4000 bytes buffered and a 200-byte piece: 96 bytes fill the
// buffer and are flushed, and 104 wait for the next write or flush.
void Writer::append(std::string_view s) {
  while (!s.empty()) {
    const size_t room = size_ - buf_.size();
    const size_t n = std::min(room, s.size());
    buf_.append(s.substr(0, n));
    s.remove_prefix(n);
    if (buf_.size() == size_) flush();
  }
}

// Returns ok_, which reflects only the sink calls made so far; bytes still buffered are tested at
// a later flush.
bool Writer::write(const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) append(",");
    std::string_view f = fields[i];
    if (!needsQuotes(f)) {
      append(f);
      continue;
    }
    append("\"");
    // Each quote is copied with the text before it, and one more quote follows, so a"b becomes
    // "a""b".
    for (size_t at; (at = f.find('"')) != std::string_view::npos;) {
      append(f.substr(0, at + 1));
      append("\"");
      f.remove_prefix(at + 1);
    }
    append(f);
    append("\"");
  }
  // Records end with LF only, never CR LF.
  append("\n");
  return ok_;
}

bool Writer::flush() {
  if (!buf_.empty()) {
    // After the first sink failure the buffer is still cleared but never handed to the sink again,
    // and ok_ stays false.
    if (ok_ && !sink_(buf_)) ok_ = false;
    buf_.clear();
  }
  return ok_;
}

}  // namespace qx::csv
