/*
 * Turns the group's filters into a warehouse and a project list (selectScope), then reads the
 * matching schemas with them (selectSchemas). With a workspace slug, that workspace's projects
 * fill in a missing project list. The warehouse then comes through the schemas rules, where the
 * operator may pick none, meaning every warehouse. Without a slug, the project IDs and warehouse
 * ID are used exactly as given.
 */
#include "cmd/schemas/schemas.h"
#include "cmd/shared/choose_warehouse.h"
#include "dal/projects.h"
#include "dal/schemas.h"
#include "dal/warehouses.h"
#include "dal/workspaces.h"

namespace qx::cmd::schemas {

Result<std::vector<schema::Schema>> selectSchemas(Runner& r, const Params& p) {
  auto scope = selectScope(r, p);
  if (!scope) return std::unexpected(std::move(scope.error()));
  // The collection, property and source filters go to the read unchanged.
  return dal::GetSchemas(r.d(), scope->warehouseID, scope->projectIDs, p.Collections, p.Properties, p.Source);
}

Result<Scope> selectScope(Runner& r, const Params& p) {
  std::vector<std::string> projectIDs;
  std::string warehouseID;
  if (!p.WorkspaceSlug.empty()) {
    auto ws = dal::GetWorkspace(r.d(), p.WorkspaceSlug);
    if (!ws) return std::unexpected(ws.error());
    if (!p.ProjectIDs.empty()) {
      projectIDs = p.ProjectIDs;
    } else {
      auto projects = dal::GetWorkspaceProjects(r.d(), ws->ID);
      if (!projects) return failWrap("unable to get projects", projects.error());
      for (const auto& proj : *projects) projectIDs.push_back(proj.ID);
    }
    // Passing ws as the known workspace saves a second lookup of the slug. With kSchemas being
    // optional, the chosen ID may be empty.
    auto chosen = chooseWarehouse(r.d(), r.prompt(), p.WarehouseID, p.WorkspaceSlug, warehouseRules::kSchemas, &*ws);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    warehouseID = std::move(chosen->ID);  // none picked: every warehouse
  } else {
    if (p.ProjectIDs.empty()) return fail("workspace or project list required");
    projectIDs = p.ProjectIDs;
    // The warehouse ID is used as given, even if empty, and is not checked against any kind.
    warehouseID = p.WarehouseID;
  }
  return Scope{std::move(warehouseID), std::move(projectIDs)};
}

}  // namespace qx::cmd::schemas
