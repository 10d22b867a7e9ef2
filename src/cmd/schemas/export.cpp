#include <cstdint>
#include <map>

#include "cmd/schemas/schemas.h"
#include "dal/projects.h"
#include "dal/schemas.h"
#include "wire/csv.h"

namespace qx::cmd::schemas {
namespace {

std::string_view flag(bool b) { return b ? "true" : "false"; }

// What the export writes of one schema, made as each schema is read so that
// the whole records (several times the answer's size) are never held: the
// schema's own fields, and per property in name order its name, type and
// two times one after the other in text (lengths: four per property).
struct Rows {
  std::string ProjectID, Source, Collection, WarehouseID, Created;
  bool Enabled = false;
  std::string text;
  std::vector<uint32_t> lengths;
  std::vector<bool> enabled;

  explicit Rows(schema::Schema&& s)
      : ProjectID(std::move(s.ProjectID)),
        Source(std::move(s.Source)),
        Collection(std::move(s.Collection)),
        WarehouseID(std::move(s.WarehouseID)),
        Created(s.CreatedAt.rfc3339()),
        Enabled(s.Enabled) {
    if (!s.Properties) return;
    const size_t n = s.Properties->size();
    std::vector<std::string> times;
    times.reserve(2 * n);
    size_t bytes = 0;
    for (const auto& [name, prop] : *s.Properties) {
      times.push_back(prop.CreatedAt.rfc3339());
      times.push_back(prop.LastSeenAt.rfc3339());
      bytes += name.size() + prop.Type.size() + times[times.size() - 2].size() + times.back().size();
    }
    text.reserve(bytes);
    lengths.reserve(4 * n);
    enabled.reserve(n);
    size_t t = 0;
    for (const auto& [name, prop] : *s.Properties) {
      for (std::string_view field : {std::string_view(name), std::string_view(prop.Type),
                                     std::string_view(times[t]), std::string_view(times[t + 1])}) {
        text += field;
        lengths.push_back(static_cast<uint32_t>(field.size()));
      }
      t += 2;
      enabled.push_back(prop.Enabled);
    }
  }
};

}  // namespace

Result<void> Export(Runner& r, const Params& p) {
  IO& io = *r.io;
  // The picker, when the selection needs one, talks on standard error: the
  // output is a CSV file, often redirected, and must stay importable.
  IO pickerIO(io.errStream(), io.errStream(), io.inStream(), io.color());
  Runner picker = r;
  picker.io = &pickerIO;
  auto scope = selectScope(picker, p);
  if (!scope) return failWrap("unable to get schemas", scope.error());
  std::vector<Rows> schemas;
  auto read = dal::eachSchema(r.d(), scope->warehouseID, scope->projectIDs, p.Collections, p.Properties, p.Source,
                              [&schemas](schema::Schema&& s) { schemas.emplace_back(std::move(s)); });
  if (!read) return failWrap("unable to get schemas", read.error());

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
  sortSchemas(schemas);
  std::map<std::string, std::string, std::less<>> slugs;
  for (const auto& s : schemas) {
    auto slug = slugs.find(s.ProjectID);
    if (slug == slugs.end()) {
      auto project = dal::GetProject(r.d(), s.ProjectID);
      if (!project) return finish(std::unexpected(project.error()));
      slug = slugs.emplace(s.ProjectID, project->Slug).first;
    }
    if (!w.write({s.ProjectID, slug->second, s.Source, s.Collection, s.WarehouseID, "", flag(s.Enabled), "",
                  s.Created, ""}))
      return finish({});
    std::string_view text = s.text;
    for (size_t i = 0; i < s.enabled.size(); ++i) {
      std::string_view f[4];
      for (auto& field : f) {
        field = text.substr(0, s.lengths[4 * i + (&field - f)]);
        text.remove_prefix(field.size());
      }
      if (!w.write({s.ProjectID, slug->second, s.Source, s.Collection, s.WarehouseID, f[0], flag(s.enabled[i]), f[1],
                    f[2], f[3]}))
        return finish({});
    }
  }
  return finish({});
}

}  // namespace qx::cmd::schemas
