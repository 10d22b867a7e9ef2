#include "analytics/message.h"

#include <fmt/format.h>

namespace qx::analytics {
namespace {

// Only empty values fail the checks, so the quoted value is always "".
std::unexpected<Error> invalidField(std::string_view name, std::string_view value) {
  return fail(fmt::format("analytics.Track.{}: invalid field value: \"{}\"", name, value));
}

}  // namespace

Result<void> validate(const Track& t) {
  if (t.Event.empty()) return invalidField("Event", t.Event);
  if (t.UserId.empty() && t.AnonymousId.empty()) return invalidField("UserId", t.UserId);
  return {};
}

}  // namespace qx::analytics
