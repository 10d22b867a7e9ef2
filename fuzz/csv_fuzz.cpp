// The schema CSV reader: any bytes give records or one error with a line and
// column, never a crash; no record passes the reader's field and size bounds;
// and what the writer makes of the records it read reads back as the same
// records. scripts/fuzz runs this target with a tight allocation limit, so a
// reader that builds a huge record instead of stopping at a bound is a
// finding, not a slow run.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "wire/csv.h"

using qx::fuzz::require;

namespace {

size_t recordBytes(const qx::csv::Record& r) {
  size_t n = r.fields.size();  // at least a separator or line end each
  for (const auto& f : r.fields) n += f.size();
  return n;
}

// The input read with a field count the caller gives (1 to 8, from the first
// byte), as a reader that knows its columns reads it: every record has exactly
// that many fields, or the read fails naming a line.
void readWithCount(std::string_view text) {
  if (text.empty()) return;
  const size_t count = static_cast<unsigned char>(text[0]) % 8 + 1;
  std::istringstream in{std::string(text.substr(1))};
  qx::csv::Reader reader(in, count);
  for (;;) {
    auto rec = reader.next();
    if (!rec) {
      require(rec.error().message.find("line ") != std::string::npos, "an error names its line");
      return;
    }
    if (!*rec) return;
    require((*rec)->fields.size() == count, "every record has the given number of fields");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readWithCount(text);

  auto records = qx::csv::readAll(text);
  if (!records) {
    require(records.error().message.find("line ") != std::string::npos, "an error names its line");
    return 0;
  }
  for (const auto& r : *records) {
    require(r.fields.size() <= qx::csv::kMaxFields, "no record has more fields than the bound");
    require(r.fields.size() == records->front().fields.size(), "every record has as many fields as the first");
    require(recordBytes(r) <= qx::csv::kMaxRecordBytes + 1, "no record is longer than the bound");
  }

  std::string written;
  qx::csv::Writer writer([&](std::string_view chunk) {
    written.append(chunk);
    return true;
  });
  for (const auto& r : *records) {
    std::vector<std::string_view> fields(r.fields.begin(), r.fields.end());
    // A record of one empty field is written as an empty line, which a reader
    // skips; nothing to compare for it.
    if (fields.size() == 1 && fields[0].empty()) return 0;
    require(writer.write(fields), "writing to memory succeeds");
  }
  require(writer.flush(), "flushing to memory succeeds");

  auto again = qx::csv::readAll(written);
  require(again.has_value(), "written CSV reads back");
  require(again->size() == records->size(), "the same number of records reads back");
  for (size_t i = 0; i < records->size(); ++i)
    require((*again)[i].fields == (*records)[i].fields, "every record reads back the same");
  return 0;
}
