/*
 * Wrappers over the database service for projects and source-type records. Each builds a parameter
 * record with only the lookup fields set and makes one call. GetWarehouseProjects is the
 * exception: it chains a warehouse lookup, a workspace listing and an override filter.
 */
#include "dal/projects.h"

#include "dal/services.h"
#include "dal/warehouses.h"

namespace qx::dal {

Result<std::vector<db::Project>> GetWorkspaceProjects(const DAL& d, std::string_view workspaceID) {
  db::Project params;
  params.WorkspaceID = std::string(workspaceID);
  return dbService(d).projectGetAllByWorkspace(params);
}

Result<std::vector<db::Project>> GetWarehouseProjects(const DAL& d, std::string_view warehouseID) {
  auto warehouse = GetWarehouse(d, warehouseID);
  if (!warehouse) return std::unexpected(warehouse.error());
  auto projects = GetWorkspaceProjects(d, warehouse->WorkspaceID);
  // A failed listing is returned as is. A warehouse without an override map keeps every project,
  // so the filter runs only when both exist.
  if (!projects || !warehouse->ProjectOverrides) return projects;
  const auto& overrides = *warehouse->ProjectOverrides;
  std::vector<db::Project> active;
  for (auto& p : *projects) {
    auto it = overrides.find(p.ID);
    // Projects are moved from the fetched list into active. One with no override entry is kept and
    // one whose entry is Disabled is dropped; example: overrides {B: disabled} over [A, B, C] give
    // [A, C].
    if (it == overrides.end() || !it->second.Disabled) active.push_back(std::move(p));
  }
  return active;
}

Result<db::Project> GetProject(const DAL& d, std::string_view projectID) {
  db::Project params;
  params.ID = std::string(projectID);
  return dbService(d).projectGetOne(params);
}

Result<db::Project> GetProjectByWorkspaceAndSourceID(const DAL& d, std::string_view workspaceID,
                                                     std::string_view sourceID) {
  db::Project params;
  params.WorkspaceID = std::string(workspaceID);
  params.SourceID = std::string(sourceID);
  return dbService(d).projectGetOne(params);
}

Result<db::Source> GetSourceMetadata(const DAL& d, std::string_view sourceID) {
  db::Source params;
  params.ID = std::string(sourceID);
  return dbService(d).sourceGetOne(params);
}

Result<db::Source> GetSourceMetadataBySlug(const DAL& d, std::string_view sourceSlug) {
  db::Source params;
  params.Slug = std::string(sourceSlug);
  return dbService(d).sourceGetOne(params);
}

Result<db::Project> CreateProject(const DAL& d, const db::Project& project) {
  return dbService(d).projectCreate(project);
}

Result<void> UpdateProject(const DAL& d, const db::Project& project) {
  // The stored record comes back; only the error matters.
  auto r = dbService(d).projectUpdate(project);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace qx::dal
