// What `run` and `replay` share: choosing the warehouse and projects, the
// collection names in the form the pipeline keys them by, and the replay's
// time range.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/flags.h"
#include "clients/taskrunner/records.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"

namespace qx::cmd {

// The given project IDs when there are any; else, with a warehouse ID, the
// operator picks among the warehouse's projects; with neither, an error.
Result<std::vector<std::string>> getProjectIDs(const dal::DAL& d, IO& io, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs);

// Only with a workspace slug: picks a missing warehouse of the workspace and
// then missing projects of the warehouse. Without a slug both are used as
// given, unchecked.
Result<void> chooseWarehouseAndProjects(const dal::DAL& d, IO& io, std::string_view workspaceSlug,
                                        std::string& warehouseID, std::vector<std::string>& projectIDs);

// "OrderCompleted", "Order Completed" -> "order_completed"; "userId" ->
// "user_id"; "APIKey" -> "apikey". Only ASCII letters and digits count as
// word characters; every other byte separates words.
std::string toSnakeCase(std::string_view name);

// The names in snake case, sorted in byte order; duplicates stay.
std::vector<std::string> normalizeCollections(const std::vector<std::string>& names);

// The lower bound of a full replay: 2015-01-01 00:00 UTC.
Time fullReplayStart();

// The replay's bounds. With full: from fullReplayStart() to now (refused
// when from or to is also given). Else from and to read in the minute form
// as UTC; the first that does not read fails. The bounds are not compared.
Result<std::pair<Time, Time>> getTimeRange(bool full, std::string_view from, std::string_view to,
                                           const Time& now);

// Binds the flags `run` and `replay` share; each binds --project-id itself,
// since its help differs between the two.
template <class Params>
void bindSyncRequestFlags(cli::FlagSet& f, Params& p) {
  f.string(&p.WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses/projects from workspace");
  f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  f.stringList(&p.Collections, "collection", 'c', "specific collections (optional)");
  f.string(&p.Group, "group", 'g', "", "assign a group to this sync");
  f.boolean(&p.OnlyEvents, "only-events", 'e', false, "only sync events data");
  f.boolean(&p.OnlyObjects, "only-objects", 'o', false, "only sync objects data");
  f.string(&p.VersionChannel, "version-channel", 'v', "", "run an alternate task definition (eg: 'qa')");
  f.string(&p.SchemaName, "schema-name", 's', "", "override the default schema name");
  f.boolean(&p.Debug, "debug", 'd', false, "enable debug logging");
}

// The run request fields `run` and `replay` both take from their flags:
// "only events" excludes objects and the other way round.
template <class Params>
taskrunner::RunRequest runRequestFrom(const Params& p) {
  taskrunner::RunRequest req;
  req.RunGroup = p.Group;
  req.ExcludeEventsData = p.OnlyObjects;
  req.ExcludeObjectsData = p.OnlyEvents;
  req.CollectionFilter = normalizeCollections(p.Collections);
  req.VersionChannel = p.VersionChannel;
  req.SchemaNameOverride = p.SchemaName;
  req.LogLevel = p.LogLevel();
  return req;
}

}  // namespace qx::cmd
