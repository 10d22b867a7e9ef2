// What `run` and `replay` share: their flags, choosing the warehouse and
// projects, the run request, the collection names in the form the pipeline
// keys them by, the replay's time range and the lines printed for a
// requested run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/flags.h"
#include "clients/taskrunner/records.h"
#include "cmd/shared/prompter.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"
#include "dal/dal.h"

namespace qx::cmd {

// The flags of `run` and `replay`, one record for both: they share the
// warehouse and project choice and the run request. From, To, ForceReport,
// Full, Notify, Chunks and Reverse are replay's own; run leaves them empty.
struct SyncRequestParams {
  std::string WarehouseID;
  std::string WorkspaceSlug;
  std::vector<std::string> ProjectIDs;
  std::vector<std::string> Collections;
  std::string From;  // 2006-01-02T15:04, UTC
  std::string To;
  std::string Group;
  bool OnlyEvents = false;
  bool OnlyObjects = false;
  std::string VersionChannel;
  std::string SchemaName;
  bool Debug = false;
  bool ForceReport = false;
  bool Full = false;
  std::string Notify;
  std::string Chunks;  // hours, days, weeks, months, years; passed on unchecked
  bool Reverse = false;

  std::string LogLevel() const { return Debug ? "debug" : ""; }
};

// The given project IDs when there are any; else, with a warehouse ID, the
// operator picks among the warehouse's projects; with neither, an error.
Result<std::vector<std::string>> getProjectIDs(const dal::DAL& d, Prompter& prompt, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs);

// Only with a workspace slug: picks a missing warehouse of the workspace and
// then missing projects of the warehouse. Without a slug both are used as
// given, unchecked.
Result<void> chooseWarehouseAndProjects(const dal::DAL& d, Prompter& prompt, std::string_view workspaceSlug,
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

// Binds the flags `run` and `replay` share, --project-id last with the
// command's own help text.
void bindSyncRequestFlags(cmdline::FlagSet& f, SyncRequestParams& p, std::string_view projectIDHelp);

// The run request fields `run` and `replay` both take from their flags:
// "only events" excludes objects and the other way round.
taskrunner::RunRequest runRequestFrom(const SyncRequestParams& p);

// "<what> requested successfully!" in green and the line to follow the run
// with `sync` (see syncHint), each with a line break.
void printSyncRequested(IO& io, std::string_view what, std::string_view launcher, std::string_view warehouseID,
                        std::string_view projectID, int64_t runID);

}  // namespace qx::cmd
