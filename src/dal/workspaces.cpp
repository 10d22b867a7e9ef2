#include "dal/workspaces.h"

namespace qx::dal {

namespace {

Result<db::Workspace> getOne(const DAL& d, const db::Workspace& params) {
  db::Workspace result;
  if (auto r = d.DB.call("Workspace.GetOne", params, result); !r) return std::unexpected(r.error());
  return result;
}

}  // namespace

Result<db::Workspace> GetWorkspace(const DAL& d, std::string_view slug) {
  db::Workspace params;
  params.Slug = std::string(slug);
  return getOne(d, params);
}

Result<db::Workspace> GetWorkspaceByID(const DAL& d, std::string_view id) {
  db::Workspace params;
  params.ID = std::string(id);
  return getOne(d, params);
}

}  // namespace qx::dal
