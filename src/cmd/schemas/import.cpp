#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "cmdline/flags.h"
#include "cmd/schemas/schemas.h"
#include "core/workers.h"
#include "dal/projects.h"
#include "dal/schemas.h"
#include "print/sanitize.h"
#include "print/table.h"
#include "wire/csv.h"

namespace qx::cmd::schemas {
namespace {

// The columns a file must have, checked in this order.
constexpr std::string_view kImportRequiredFields[] = {"project_id", "collection", "property", "enabled", "type"};

using Row = std::map<std::string, std::string, std::less<>>;

// Schema lookups in flight at once, and rows read ahead of the one being
// checked at most.
constexpr size_t kLookupsAhead = 8;
constexpr size_t kRowsAhead = 4096;

// map[column:value ...], columns in sorted order.
std::string printRow(const Row& row) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : row) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

std::string valueOf(const Row& row, std::string_view column) {
  auto it = row.find(column);
  return it == row.end() ? std::string() : it->second;
}

// A schema as one row names it: the warehouse is part of the key because
// the same project, source and collection can be read for several
// warehouses, each with its own state.
using SchemaKey = std::tuple<std::string, std::string, std::string, std::string>;

// What one run of import keeps: the lookups it made and the changes found.
struct ImportState {
  std::map<std::string, std::string, std::less<>> slugs;  // project ID -> slug
  std::map<SchemaKey, schema::Schema> schemas;
  // Lookups started ahead of the rows that need them, not yet taken.
  std::map<SchemaKey, std::future<Result<schema::Schema>>> lookups;
  // Where each property or collection row of a schema was first named: the
  // schema key plus the property ("" for the collection row) -> line.
  std::map<std::tuple<SchemaKey, std::string>, int> seen;
  print::Table table;
  std::vector<schema::Toggle> toggles;
  std::vector<schema::PropertyParams> properties;
};

Result<void> readRow(Runner& r, const Palette& pal, ImportState& st, const Row& row, int line) {
  for (auto column : kImportRequiredFields)
    if (!row.contains(column)) return fail(fmt::format("{} not found in {}", column, printRow(row)));

  const std::string warehouseID = valueOf(row, "warehouse_id"), projectID = valueOf(row, "project_id"),
                    projectSlug = valueOf(row, "project_slug"), source = valueOf(row, "source"),
                    collection = valueOf(row, "collection"), property = valueOf(row, "property"),
                    enabledText = valueOf(row, "enabled");
  auto enabled = cmdline::parseBool(enabledText);
  if (!enabled) return failWrap(fmt::format("invalid bool value: {}", enabledText), enabled.error());
  const std::string type = valueOf(row, "type");

  auto slug = st.slugs.find(projectID);
  if (slug == st.slugs.end()) {
    auto project = dal::GetProject(r.d(), projectID);
    if (!project) return failWrap(fmt::format("unable to get project {}", projectID), project.error());
    slug = st.slugs.emplace(projectID, project->Slug).first;
  }
  if (!projectSlug.empty() && projectSlug != slug->second)
    return fail(fmt::format("project_slug from CSV ({}) does not match slug for project ID {} ({})", projectSlug,
                            projectID, slug->second));

  SchemaKey key{warehouseID, projectID, source, collection};
  auto cached = st.schemas.find(key);
  if (cached == st.schemas.end()) {
    auto s = [&] {
      auto ahead = st.lookups.find(key);
      if (ahead == st.lookups.end()) return dal::GetSchema(r.d(), warehouseID, projectID, source, collection);
      auto got = ahead->second.get();
      st.lookups.erase(ahead);
      return got;
    }();
    if (!s) return failWrap(fmt::format("failed to get schema for {}::{}::{}", projectID, source, collection), s.error());
    cached = st.schemas.emplace(key, std::move(*s)).first;
  }
  const schema::Schema& s = cached->second;

  // Two rows for the same property (or collection) of one schema would be
  // sent side by side and leave whichever the service applied last.
  SchemaKey identity{warehouseID, s.ProjectID, s.Source, s.Collection};
  if (auto [at, fresh] = st.seen.emplace(std::tuple{identity, property}, line); !fresh) {
    if (property.empty())
      return fail(fmt::format("collection {} is named twice, on lines {} and {}", s.ID(), at->second, line));
    return fail(fmt::format("property {} of {} is named twice, on lines {} and {}", property, s.ID(), at->second,
                            line));
  }

  auto boolText = [](bool b) { return b ? "true" : "false"; };
  auto newFlag = [&](bool b) { return b ? pal.green("true") : pal.red("false"); };

  if (!property.empty()) {
    auto current = s.GetProperty(property);
    if (!current)
      return fail(fmt::format("unrecognized property {} on schema {}::{}::{}", property, projectID, source,
                              collection));
    if (*enabled == current->Enabled && type == current->Type) return {};
    schema::PropertyParams c;
    c.WarehouseID = warehouseID;
    c.ProjectID = projectID;
    c.Source = s.Source;
    c.Collection = collection;
    c.Key = property;
    c.Enabled = *enabled;
    c.Type = type;
    c.ValueReceived = current->ValueReceived;
    c.LastSeenAt = current->LastSeenAt;
    // The service would refuse this change; refusing it now keeps the whole
    // file unapplied.
    if (auto ok = c.Validate(); !ok)
      return failWrap(fmt::format("line {}: invalid change of property {} on schema {}", line, property, s.ID()),
                      ok.error());
    st.table.append({print::caret(projectID), print::caret(s.Source), print::caret(collection),
                     print::caret(property), *enabled == current->Enabled ? boolText(*enabled) : newFlag(*enabled),
                     type == current->Type ? print::caret(current->Type) : pal.cyan(print::caret(type))});
    st.properties.push_back(std::move(c));
    return {};
  }

  if (*enabled == s.Enabled) return {};
  schema::Toggle t;
  t.WarehouseID = warehouseID;
  t.ProjectID = projectID;
  t.Collection = collection;
  t.Enabled = *enabled;
  if (auto ok = t.Validate(); !ok)
    return failWrap(fmt::format("line {}: invalid change of collection {}", line, s.ID()), ok.error());
  st.table.append(
      {print::caret(projectID), print::caret(s.Source), print::caret(collection), "", newFlag(*enabled), ""});
  st.toggles.push_back(std::move(t));
  return {};
}

}  // namespace

Result<void> Import(Runner& r, const ImportParams& ip) {
  IO& io = *r.io;
  const Palette& pal = io.pal();
  ImportState st;
  st.table.setAutoWrap(false);
  st.table.setHeader({"Project ID", "Source", "Collection", "Property", "Enabled", "Type"});

  // Each schema the file names is looked up once, and the lookups run ahead
  // of the rows that need them, kLookupsAhead at a time, while the rows are
  // still checked one by one in file order: the first bad row is the one
  // reported, and nothing is sent before every row has been checked.
  struct Pending {
    Row row;
    int line;
  };
  std::deque<Pending> pending;
  auto keyOf = [](const Row& row) {
    return SchemaKey{valueOf(row, "warehouse_id"), valueOf(row, "project_id"), valueOf(row, "source"),
                     valueOf(row, "collection")};
  };
  auto lookAhead = [&](const Row& row) {
    // A row that fails before its lookup needs none.
    for (auto column : kImportRequiredFields)
      if (!row.contains(column)) return;
    if (!cmdline::parseBool(valueOf(row, "enabled"))) return;
    SchemaKey key = keyOf(row);
    if (st.schemas.contains(key) || st.lookups.contains(key)) return;
    const dal::DAL& d = r.d();
    // A lookup still in flight when a row fails is abandoned: its answer no
    // longer matters, and the error is reported without waiting for it
    // (which could take as long as the call's time-out). Where no thread can
    // be started, the lookup runs when its row needs it.
    st.lookups.emplace(key, startAbandonable<Result<schema::Schema>>([&d, key] {
                         const auto& [warehouseID, projectID, source, collection] = key;
                         return dal::GetSchema(d, warehouseID, projectID, source, collection);
                       }));
  };
  // Whether the first waiting row can be checked without waiting.
  auto headReady = [&] {
    auto ahead = st.lookups.find(keyOf(pending.front().row));
    return ahead == st.lookups.end() ||
           ahead->second.wait_for(std::chrono::seconds(0)) != std::future_status::timeout;
  };
  auto checkHead = [&] {
    Pending p = std::move(pending.front());
    pending.pop_front();
    return readRow(r, pal, st, p.row, p.line);
  };

  csv::Reader reader(io.inStream());
  std::vector<std::string> header;
  for (bool first = true;; first = false) {
    auto rec = reader.next();
    if (!rec || !*rec) {
      // The rows before the end of the input (or a read error) come first.
      while (!pending.empty())
        if (auto ok = checkHead(); !ok) return ok;
      if (!rec) return failWrap("failed to read input file", rec.error());
      break;
    }
    if (first) {
      header = std::move((*rec)->fields);
      continue;
    }
    Row row;
    for (size_t i = 0; i < header.size(); ++i) row.insert_or_assign(header[i], std::move((*rec)->fields[i]));
    while (!pending.empty() &&
           (st.lookups.size() >= kLookupsAhead || pending.size() >= kRowsAhead || headReady()))
      if (auto ok = checkHead(); !ok) return ok;
    lookAhead(row);
    pending.push_back({std::move(row), (*rec)->line});
  }

  const size_t changes = st.toggles.size() + st.properties.size();
  if (changes == 0) {
    io.out(pal.green("no schema changes needed") + "\n");
    return {};
  }
  io.out(st.table.render() + "\n");
  if (ip.DryRun) {
    io.out(fmt::format("{}: not importing {} schema changes\n", pal.yellow("dry run"), pal.cyan(std::to_string(changes))));
    return {};
  }
  if (!st.toggles.empty())
    if (auto ok = applyCollectionChanges(r, std::move(st.toggles)); !ok) return ok;
  if (!st.properties.empty()) return applyPropertyChanges(r, st.properties);
  return {};
}

}  // namespace qx::cmd::schemas
