#include "dal/schemas.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "clients/schema/client.h"
#include "print/sanitize.h"

namespace qx::dal {
namespace {

schema::Client schemas(const DAL& d) { return schema::Client(d.Schemas); }

}  // namespace

Result<std::vector<schema::Schema>> GetSchemas(const DAL& d, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs,
                                               std::string_view collections, std::string_view properties,
                                               std::string_view source) {
  schema::GetParams params;
  params.WarehouseID = std::string(warehouseID);
  // No projects (a workspace without any) leaves the list unset, so it goes
  // out as null like every other list the tool does not fill.
  if (!projectIDs.empty()) params.ProjectIDs = projectIDs;
  params.Source = std::string(source);
  params.CollectionRegex = std::string(collections);
  params.PropertyRegex = std::string(properties);
  params.AllProperties = true;
  return schemas(d).Get(params);
}

Result<schema::Schema> GetSchema(const DAL& d, std::string_view warehouseID, std::string_view projectID,
                                 std::string_view source, std::string_view collection) {
  schema::GetParams params;
  params.WarehouseID = std::string(warehouseID);
  params.ProjectID = std::string(projectID);
  params.Source = std::string(source);
  params.Collection = std::string(collection);
  params.AllProperties = true;
  auto result = schemas(d).Get(params);
  if (!result) return std::unexpected(result.error());
  if (result->empty()) return fail("not found");
  return std::move(result->front());
}

void UpdateSchemaProperties(const DAL& d, IO& io, const std::vector<schema::PropertyParams>& changes) {
  // A fixed set of workers takes the changes in list order: each sends one
  // call at a time, so no more than kPropertyUpdateWorkers are in flight and
  // each worker reuses its connection.
  const schema::Client client = schemas(d);
  std::atomic<size_t> next{0};
  std::atomic<size_t> succeeded{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < changes.size();) {
      const auto& c = changes[i];
      if (auto r = client.Property(c); !r) {
        io.out(io.pal().red(print::Caret(fmt::format("unable to update {}::{}::{}::{} because {}", c.ProjectID,
                                                     c.Source, c.Collection, c.Key, r.error().message))) +
               "\n");
        continue;
      }
      succeeded.fetch_add(1);
    }
  };
  {
    std::vector<std::jthread> workers;
    const size_t n = std::min(kPropertyUpdateWorkers, changes.size());
    workers.reserve(n);
    for (size_t i = 0; i < n; ++i) workers.emplace_back(work);
  }  // joins every worker

  const size_t ok = succeeded.load();
  if (ok == changes.size()) {
    io.out(io.pal().green(fmt::format("successfully updated {} properties", ok)) + "\n");
  } else if (ok > 0) {
    io.out(io.pal().yellow(fmt::format(
               "successfully updated {} properties, but failed on the rest (check the errors and try running again)",
               ok)) +
           "\n");
  } else {
    io.out(io.pal().red("unable to update any properties") + "\n");
  }
}

Result<void> UpdateSchemaCollections(const DAL& d, IO& io, const schema::ToggleParams& params) {
  if (auto r = schemas(d).Toggle(params); !r) return std::unexpected(r.error());
  const size_t n = params.Batch ? params.Batch->size() : 0;
  io.out(io.pal().green(fmt::format("successfully updated {} collections", n)) + "\n");
  return {};
}

}  // namespace qx::dal
