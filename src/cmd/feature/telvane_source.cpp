/*
 * Makes sure a workspace has a project of the fixed source type kThe TelvaneSourceType. If one
 * already exists, it reports that project and changes nothing. Otherwise it creates an enabled
 * project with the slug from --source-slug.
 */
#include <fmt/format.h>

#include "cmd/feature/feature.h"
#include "dal/projects.h"
#include "dal/workspaces.h"
#include "print/sanitize.h"

namespace qx::cmd::feature {

namespace {
// The catalogue slug of the source type; --source-slug names the project.
constexpr std::string_view kTelvaneSourceType = "telvane";
}  // namespace

Result<void> TelvaneSource(Runner& r, const TelvaneSourceParams& p) {
  IO& io = *r.io;
  auto ws = dal::GetWorkspace(r.d(), p.WorkspaceSlug);
  if (!ws) return failWrap("failed to get workspace", ws.error());
  auto source = dal::GetSourceMetadataBySlug(r.d(), kTelvaneSourceType);
  if (!source) return failWrap("failed to get telvane source metadata", source.error());

  // A successful lookup means the work is already done, and the command still returns success.
  auto existing = dal::GetProjectByWorkspaceAndSourceID(r.d(), ws->ID, source->ID);
  if (existing) {
    io.out(io.pal().yellow(fmt::format("workspace already hase telvane source configured ({} :: {})",
                                       print::caret(existing->Slug), print::caret(existing->ID))) +
           "\n");
    return {};
  }
  // The database service's answer for a workspace without such a project.
  if (existing.error().message != "not found")
    return failWrap("failed to get existing telvane source for workspace", existing.error());

  db::Project project;
  project.WorkspaceID = ws->ID;
  // The slug comes from the flag, while the source ID comes from the fixed type, so a differently
  // named project of the same type still counts as existing.
  project.Slug = p.SourceSlug;
  project.SourceID = source->ID;
  project.Enabled = true;
  auto created = dal::CreateProject(r.d(), project);
  if (!created) return failWrap("failed to configure telvane source for workspace", created.error());
  io.out(io.pal().green(fmt::format("telvane source successfully configured ({} :: {})", print::caret(created->Slug),
                                    print::caret(created->ID))) +
         "\n");
  return {};
}

}  // namespace qx::cmd::feature
