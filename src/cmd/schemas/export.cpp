#include <map>

#include "cmd/schemas/schemas.h"
#include "dal/projects.h"
#include "wire/csv.h"

namespace qx::cmd::schemas {
namespace {


std::string_view flag(bool b) { return b ? "true" : "false"; }

}  // namespace

Result<void> Export(Runner& r, const Params& p) {
  IO& io = *r.io;
  // The picker, when the selection needs one, talks on standard error: the
  // output is a CSV file, often redirected, and must stay importable.
  IO pickerIO(io.errStream(), io.errStream(), io.inStream(), io.color());
  auto schemas = selectSchemas(r, pickerIO, p);
  if (!schemas) return failWrap("unable to get schemas", schemas.error());

  std::ostream& out = io.outStream();
  csv::Writer w([&io, &out](std::string_view chunk) {
    io.out(chunk);
    return static_cast<bool>(out);
  });
  // Whatever ends the export, the rows produced so far reach the output; a
  // failed write is the export's error, so a truncated file never passes
  // for a whole one.
  auto finish = [&](Result<void> result) -> Result<void> {
    const bool flushed = w.flush() && static_cast<bool>(out.flush());
    if (!result) return result;
    if (!flushed) return fail("unable to write CSV output");
    return {};
  };

  w.write({"project_id", "project_slug", "source", "collection", "warehouse_id", "property", "enabled", "type",
           "created_at", "last_seen_at"});
  sortSchemas(*schemas);
  std::map<std::string, std::string, std::less<>> slugs;
  for (const auto& s : *schemas) {
    auto slug = slugs.find(s.ProjectID);
    if (slug == slugs.end()) {
      auto project = dal::GetProject(r.d(), s.ProjectID);
      if (!project) return finish(std::unexpected(project.error()));
      slug = slugs.emplace(s.ProjectID, project->Slug).first;
    }
    const std::string created = s.CreatedAt.rfc3339();
    if (!w.write({s.ProjectID, slug->second, s.Source, s.Collection, s.WarehouseID, "", flag(s.Enabled), "", created,
                  ""}))
      return finish({});
    if (!s.Properties) continue;
    for (const auto& [name, prop] : *s.Properties) {
      const std::string first = prop.CreatedAt.rfc3339(), last = prop.LastSeenAt.rfc3339();
      if (!w.write({s.ProjectID, slug->second, s.Source, s.Collection, s.WarehouseID, name, flag(prop.Enabled),
                    prop.Type, first, last}))
        return finish({});
    }
  }
  return finish({});
}

}  // namespace qx::cmd::schemas
