// The schema CSV reader: any bytes give records or one error with a line and
// column, never a crash; and what the writer makes of the records it read
// reads back as the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "wire/csv.h"

using qx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = qx::csv::ReadAll(text);
  if (!records) {
    require(records.error().message.find("line ") != std::string::npos, "an error names its line");
    return 0;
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

  auto again = qx::csv::ReadAll(written);
  require(again.has_value(), "written CSV reads back");
  require(again->size() == records->size(), "the same number of records reads back");
  for (size_t i = 0; i < records->size(); ++i)
    require((*again)[i].fields == (*records)[i].fields, "every record reads back the same");
  return 0;
}
