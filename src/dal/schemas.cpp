/*
 * Builds schema-service requests from the caller's arguments and sends them through a
 * schema::Client made fresh for each call from the DAL's schema connection. GetSchemas collects
 * what eachSchema streams, and GetSchema keeps only the first schema of the reply.
 * UpdateSchemaProperties runs many property calls concurrently and sorts each change index into
 * succeeded, failed or not sent.
 */
#include "dal/schemas.h"

#include "clients/schema/client.h"

namespace qx::dal {
namespace {

schema::Client schemas(const DAL& d) { return schema::Client(d.Schemas); }

}  // namespace

Result<std::vector<schema::Schema>> GetSchemas(const DAL& d, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs,
                                               std::string_view collections, std::string_view properties,
                                               std::string_view source) {
  std::vector<schema::Schema> out;
  auto r = eachSchema(d, warehouseID, projectIDs, collections, properties, source,
                      [&out](schema::Schema&& s) { out.push_back(std::move(s)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

Result<void> eachSchema(const DAL& d, std::string_view warehouseID, const std::vector<std::string>& projectIDs,
                        std::string_view collections, std::string_view properties, std::string_view source,
                        const std::function<void(schema::Schema&&)>& onSchema) {
  schema::GetParams params;
  params.WarehouseID = std::string(warehouseID);
  // No projects (a workspace without any) leaves the list unset, so it goes
  // out as null like every other list the tool does not fill.
  if (!projectIDs.empty()) params.ProjectIDs = projectIDs;
  params.Source = std::string(source);
  params.CollectionRegex = std::string(collections);
  params.PropertyRegex = std::string(properties);
  params.AllProperties = true;
  return schemas(d).getEach(params, onSchema);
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
  // An empty reply becomes a "not found" failure; when several schemas match, all but the first
  // are discarded.
  if (result->empty()) return fail("not found");
  return std::move(result->front());
}

PropertyUpdateOutcome UpdateSchemaProperties(const DAL& d, const std::vector<schema::PropertyParams>& changes,
                                             const PropertyUpdateOptions& options) {
  PropertyUpdateOutcome outcome;
  // Each failure is stored first, and onFailure is handed the stored element, so the callback sees
  // the same record the outcome returns.
  auto failed = [&](PropertyFailure f) {
    outcome.failed.push_back(std::move(f));
    if (options.onFailure) options.onFailure(outcome.failed.back());
  };
  http::EachOptions each;
  each.maxInFlight = kPropertyUpdateWorkers;
  if (options.stop) {
    each.stopRequested = [stop = options.stop] { return stop->requested(); };
    each.stopFd = options.stop->fd();
  }
  each.drainTimeout = options.drainTimeout;
  const size_t sent = schemas(d).propertyEach(
      changes,
      [&](size_t i, Result<schema::PropertyResult> r) {
        if (r) {
          outcome.succeeded.push_back(i);
        } else {
          failed({i, std::move(r.error())});
        }
      },
      [&](size_t i) { failed({i, Error{}, true, options.drainTimeout}); },
      each);
  // propertyEach returns how many changes it sent, and every index from there on is listed as not
  // sent. Example: 10 changes with 7 sent give notSent 7, 8, 9.
  for (size_t i = sent; i < changes.size(); ++i) outcome.notSent.push_back(i);
  return outcome;
}

Result<void> UpdateSchemaCollections(const DAL& d, const schema::ToggleParams& params) {
  if (auto r = schemas(d).Toggle(params); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace qx::dal
