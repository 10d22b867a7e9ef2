// JSON decoding of service records. Any text may arrive as an answer: reading
// it must never crash, and whatever was read must write back to JSON that
// reads again to the same record (commands write records back whole).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clients/database/fields.h"
#include "clients/database/records.h"
#include "clients/ecsstate/fields.h"
#include "clients/ecsstate/records.h"
#include "clients/taskrunner/fields.h"
#include "clients/taskrunner/records.h"
#include "fuzz_util.h"
#include "wire/codec.h"
#include "wire/json.h"

namespace {

template <class T>
void roundTrip(std::string_view text) {
  auto rec = qx::wire::decode<T>(text);
  if (!rec) return;
  const std::string once = qx::wire::encode(*rec);
  auto again = qx::wire::decode<T>(once);
  qx::fuzz::require(again.has_value(), "a written record reads back");
  qx::fuzz::require(qx::wire::encode(*again) == once, "a written record reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The document model: what parses writes out as text that parses to the
  // same document.
  if (auto doc = qx::wire::parse(text)) {
    auto again = qx::wire::parse(qx::wire::dump(*doc));
    qx::fuzz::require(again.has_value(), "a written document reads back");
    qx::fuzz::require(*again == *doc, "a written document reads back unchanged");
  }
  (void)qx::wire::parseFirst(text);

  roundTrip<qx::db::Setting>(text);
  roundTrip<qx::db::Project>(text);
  roundTrip<qx::db::Workspace>(text);
  roundTrip<qx::db::Source>(text);
  roundTrip<qx::ecsstate::ListResult>(text);
  roundTrip<qx::taskrunner::RunResponse>(text);
  return 0;
}
