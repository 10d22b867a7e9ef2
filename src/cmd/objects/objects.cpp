#include "cmd/objects/objects.h"

#include <fmt/format.h>

#include "aws/crypto.h"
#include "core/base64.h"
#include "dal/dynamodb.h"
#include "dal/projects.h"

namespace qx::cmd::objects {
namespace {

// The source part of the internal ID, from the project's source type: app
// sources are "project", third-party ones "<slug>::<project ID>".
Result<std::string> inferSource(const dal::DAL& d, std::string_view projectID) {
  auto project = dal::GetProject(d, projectID);
  if (!project) return std::unexpected(project.error());
  if (!project->SourceID || project->SourceID->empty()) return fail("project has no source ID");
  auto source = dal::GetSourceMetadata(d, *project->SourceID);
  if (!source) return std::unexpected(source.error());
  if (source->Type == "app") return std::string("project");
  if (source->Type == "third-party") return fmt::format("{}::{}", source->Slug, project->ID);
  return fail("unsupported source type: " + source->Type);
}

}  // namespace

std::string ObjectInternalID(std::string_view projectID, std::string_view source, std::string_view collection,
                             std::string_view objectID) {
  return fmt::format("{}::{}::{}::{}", projectID, source, collection, aws::hex(base64Encode(objectID)));
}

Result<void> Objects(Runner& r, const Params& p) {
  std::string source = p.Source;
  if (source.empty()) {
    auto inferred = inferSource(r.d(), p.ProjectID);
    if (!inferred) return failWrap("unable to determine source", inferred.error());
    source = std::move(*inferred);
  }
  for (const auto& objectID : p.ObjectIDs) {
    const std::string id = ObjectInternalID(p.ProjectID, source, p.Collection, objectID);
    // Written from a walk over the answer, so a large object is held only
    // as its answer and its output.
    JSONWriter writer = p.Raw ? JSONWriter() : JSONWriter(r.io->pal());
    auto walked = dal::walkObject(r.d(), id, writer, [&] { writer.restart(); });
    if (!walked) return failWrap("unable to get object " + id, walked.error());
    writer.out += '\n';
    r.io->out(writer.out);
  }
  return {};
}

}  // namespace qx::cmd::objects
