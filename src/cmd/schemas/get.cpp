/*
 * Prints schemas for the operator. Get selects schemas from the flags, sorts them, and prints each
 * one that has properties. printSchema renders a schema as a borderless header table followed by a
 * property table. Text that comes from the service is shown with control characters in caret form.
 */
#include <fmt/format.h>

#include "cmd/schemas/schemas.h"
#include "print/numbers.h"
#include "print/sanitize.h"
#include "print/table.h"
#include "print/time.h"

namespace qx::cmd::schemas {
namespace {

// "1,234" when every property is enabled, else "1,234 (+1200:-34)" with the
// two counts coloured.
std::string propertyCount(const Palette& pal, const schema::Schema& s) {
  int64_t total = 0, enabled = 0;
  // With no property map both counts stay 0, so the cell reads "0".
  if (s.Properties) {
    total = static_cast<int64_t>(s.Properties->size());
    for (const auto& [name, prop] : *s.Properties) enabled += prop.Enabled ? 1 : 0;
  }
  // For example, 5 properties with 3 enabled gives "5 (+3:-2)".
  if (enabled == total) return print::groupDigits(total);
  return fmt::format("{} ({}:{})", print::groupDigits(total), pal.green(fmt::format("+{}", enabled)),
                     pal.red(fmt::format("-{}", total - enabled)));
}

std::string enabledWord(const Palette& pal, bool enabled) {
  return enabled ? pal.green("enabled") : pal.red("disabled");
}

// A zero time gives an empty cell instead of a relative time.
std::string seen(const Time& t, const Time& now) { return t.isZero() ? "" : print::relativeTime(t, now); }

}  // namespace

std::string printSchema(const Palette& pal, const schema::Schema& s, const Time& now) {
  print::Table header;
  header.setBorders(false);
  header.setAlignLeft();
  header.append({"Project ID", pal.bold(print::caret(s.ProjectID))});
  header.append({"Source", pal.bold(print::caret(s.Source))});
  header.append({"Collection", pal.bold(print::caret(s.Collection))});
  header.append({"Properties", propertyCount(pal, s)});
  header.append({"Enabled", enabledWord(pal, s.Enabled)});
  // The hash ID is printed as it is, without caret escaping.
  header.append({"ID", s.HashID()});

  print::Table props;
  props.setBorders(false);
  props.setHeaderAutoFormat(false);
  props.setHeader({"Property", "Enabled", "Type", "Value Received", "Last Seen", "First Seen"});
  if (s.Properties) {
    for (const auto& [name, prop] : *s.Properties)  // a std::map: names in byte order
      props.append({print::caret(name), enabledWord(pal, prop.Enabled), pal.cyan(print::caret(prop.Type)),
                    print::caret(prop.ValueReceived), seen(prop.LastSeenAt, now), seen(prop.CreatedAt, now)});
  }
  return header.render() + "\n" + props.render() + "\n";
}

Result<void> Get(Runner& r, const Params& p, const Time& now) {
  IO& io = *r.io;
  auto schemas = selectSchemas(r, p);
  if (!schemas) return failWrap("unable to get schemas", schemas.error());
  // Output order comes from sortSchemas, not from the order in which the selection returned the
  // schemas.
  sortSchemas(*schemas);
  for (const auto& s : *schemas) {
    // Schemas with no property map or an empty one print nothing at all, not even their header
    // table.
    if (!s.Properties || s.Properties->empty()) continue;
    io.out(printSchema(io.pal(), s, now));
  }
  return {};
}

}  // namespace qx::cmd::schemas
