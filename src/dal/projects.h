// Lookups and writes of projects (sources connected to a workspace) and of the
// catalogue of source types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clients/database/records.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// The projects of the warehouse's workspace that are synced to it: all of
// them without project overrides, else those whose override is missing or
// not disabled, in the service's order.
Result<std::vector<db::Project>> GetWarehouseProjects(const DAL&, std::string_view warehouseID);

// Every project of a workspace, in the service's order.
Result<std::vector<db::Project>> GetWorkspaceProjects(const DAL&, std::string_view workspaceID);

Result<db::Project> GetProject(const DAL&, std::string_view projectID);
Result<db::Project> GetProjectByWorkspaceAndSourceID(const DAL&, std::string_view workspaceID,
                                                     std::string_view sourceID);

// A source type of the catalogue, by ID or by slug.
Result<db::Source> GetSourceMetadata(const DAL&, std::string_view sourceID);
Result<db::Source> GetSourceMetadataBySlug(const DAL&, std::string_view sourceSlug);

// Creates a project and returns it as the service stored it.
Result<db::Project> CreateProject(const DAL&, const db::Project& project);

// Writes the whole project back; the service's returned record is discarded.
Result<void> UpdateProject(const DAL&, const db::Project& project);

}  // namespace qx::dal
