// Workspace lookups.
#pragma once

#include <string_view>

#include "clients/database/records.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// "Workspace.GetOne" by slug.
Result<db::Workspace> GetWorkspace(const DAL&, std::string_view slug);

// "Workspace.GetOne" by ID.
Result<db::Workspace> GetWorkspaceByID(const DAL&, std::string_view id);

}  // namespace qx::dal
