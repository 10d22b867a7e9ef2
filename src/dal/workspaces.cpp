/*
 * Looks up one Workspace by slug or by ID, setting only that field and returning the service's
 * result unchanged.
 */
#include "dal/workspaces.h"

#include "dal/services.h"

namespace qx::dal {

Result<db::Workspace> GetWorkspace(const DAL& d, std::string_view slug) {
  db::Workspace params;
  params.Slug = std::string(slug);
  return dbService(d).workspaceGetOne(params);
}

Result<db::Workspace> GetWorkspaceByID(const DAL& d, std::string_view id) {
  db::Workspace params;
  params.ID = std::string(id);
  return dbService(d).workspaceGetOne(params);
}

}  // namespace qx::dal
