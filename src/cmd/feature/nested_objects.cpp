/*
 * Switches nested objects on or off for one warehouse and a set of projects. It resolves the
 * warehouse, then the projects, then writes each project and finally the warehouse. Each write is
 * separate, so a failure partway leaves the earlier projects already changed and the warehouse
 * untouched.
 */
#include "cmd/feature/feature.h"
#include "cmd/shared/pickers.h"
#include "dal/projects.h"
#include "dal/warehouses.h"
#include "print/sanitize.h"

namespace qx::cmd::feature {

Result<std::vector<db::Project>> getProjects(Runner& r, std::string_view workspaceSlug,
                                             const std::vector<std::string>& projectIDs) {
  // Listed project IDs take precedence; the workspace slug is needed only to pick projects when
  // none are listed.
  std::vector<std::string> ids = projectIDs;
  if (ids.empty()) {
    if (workspaceSlug.empty()) return fail("workspace slug required when not specifying project ids");
    auto picked = PickProjectsByWorkspace(r.d(), r.prompt(), workspaceSlug);
    if (!picked) return failWrap("failed to get warehouse", picked.error());
    ids = std::move(*picked);
  }
  std::vector<db::Project> projects;
  projects.reserve(ids.size());
  // Every project is fetched before any is written, so a bad ID aborts with nothing changed.
  for (const auto& id : ids) {
    auto project = dal::GetProject(r.d(), id);
    if (!project) return failWrap("failed to get project " + id, project.error());
    projects.push_back(std::move(*project));
  }
  return projects;
}

Result<void> NestedObjects(Runner& r, const NestedObjectsParams& p) {
  IO& io = *r.io;
  auto warehouse = getWarehouse(r, p.WorkspaceSlug, p.WarehouseID);
  if (!warehouse) return failWrap("failed to get warehouse", warehouse.error());
  auto projects = getProjects(r, p.WorkspaceSlug, p.ProjectIDs);
  if (!projects) return failWrap("failed to determine project ids", projects.error());

  // Sparse records: only the identity and the flags or options travel, and
  // the service leaves the other fields alone.
  for (const auto& project : *projects) {
    db::Project update;
    update.ID = project.ID;
    // Starts from the project's current flags, so only NestedObjects changes; a project without
    // flags gets default ones.
    update.Flags = project.Flags.value_or(db::Flags{});
    update.Flags->NestedObjects = !p.Disable;
    if (auto ok = dal::UpdateProject(r.d(), update); !ok)
      return failWrap("failed to update " + project.Slug + " project settings", ok.error());
    io.out(io.pal().green(print::caret(project.Slug) + " project settings for updated") + "\n");
  }

  // The warehouse is written only after every project write has succeeded.
  db::Setting update;
  update.ID = warehouse->ID;
  update.DatabaseID = warehouse->DatabaseID;
  update.WorkspaceID = warehouse->WorkspaceID;
  // Same as for projects: the existing options are kept, and only NestedObjects is changed.
  update.Options = warehouse->Options.value_or(db::Options{});
  update.Options->NestedObjects = !p.Disable;
  // UpdatedAt stays zero, so no precondition goes with the write.
  if (auto ok = dal::UpdateWarehouse(r.d(), update); !ok)
    return failWrap("failed to update warehouse settings", ok.error());
  io.out(io.pal().green("warehouse settings updated") + "\n");
  return {};
}

}  // namespace qx::cmd::feature
