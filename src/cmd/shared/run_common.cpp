/*
 * Shared steps of the sync and replay run commands. chooseWarehouseAndProjects resolves a
 * workspace slug into a warehouse and project IDs through the pickers, writing into the caller's
 * fields. toSnakeCase and normalizeCollections bring collection names into one form for the
 * request. getTimeRange turns flags into a time pair. bindSyncRequestFlags fills
 * SyncRequestParams, and runRequestFrom maps those fields into the task-runner request.
 */
#include "cmd/shared/run_common.h"

#include <algorithm>

#include "cmd/shared/choose_warehouse.h"
#include "cmd/shared/pickers.h"
#include "cmd/shared/sync_hint.h"
#include "dal/projects.h"

namespace qx::cmd {

Result<std::vector<std::string>> getProjectIDs(const dal::DAL& d, Prompter& prompt, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs) {
  // Project IDs that are given are returned as they are, without any lookup or check.
  if (!projectIDs.empty()) return projectIDs;
  if (warehouseID.empty()) return fail("warehouse ID or project ID is required");
  auto projects = dal::GetWarehouseProjects(d, warehouseID);
  if (!projects) return failWrap("unable to find projects", projects.error());
  // With one project it is taken without asking. With more, the operator picks one or all.
  return PickProjectIDs(prompt, *projects);
}

Result<void> chooseWarehouseAndProjects(const dal::DAL& d, Prompter& prompt, std::string_view workspaceSlug,
                                        std::string& warehouseID, std::vector<std::string>& projectIDs) {
  // Without a slug nothing is chosen, and both out-parameters keep what the flags set.
  if (workspaceSlug.empty()) return {};
  // The current warehouseID is passed in together with the run-replay rules. The result replaces
  // it.
  auto chosen = chooseWarehouse(d, prompt, warehouseID, workspaceSlug, warehouseRules::kRunReplay);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  warehouseID = std::move(chosen->ID);
  // Project IDs given on the command line are kept. Only an empty list is filled from the chosen
  // warehouse.
  if (projectIDs.empty()) {
    auto ids = getProjectIDs(d, prompt, warehouseID, {});
    if (!ids) return failWrap("unable to get projects", ids.error());
    // An empty result fails here instead of sending a request with no projects.
    if (ids->empty()) return fail("unable to get projects");
    projectIDs = std::move(*ids);
  }
  return {};
}

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the run of upper-case letters and digits at i, lower-cased, then
// the run of lower-case letters and digits after it, unchanged.
void appendWord(std::string_view s, size_t& i, std::string& out) {
  for (; i < s.size() && (isUpper(s[i]) || isDigit(s[i])); ++i)
    out += isUpper(s[i]) ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
  for (; i < s.size() && (isLower(s[i]) || isDigit(s[i])); ++i) out += s[i];
}

}  // namespace

std::string toSnakeCase(std::string_view s) {
  // A name already in snake case (lower-case words and digits joined by single
  // inner underscores) is kept as it is.
  size_t i = 0;
  // This first scan accepts lower-case letters, digits and inner underscores. It stops at the
  // first character that breaks snake case.
  bool sawLower = false, sawUnderscore = false, lowerAfterUnderscore = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (isLower(c)) {
      sawLower = true;
      lowerAfterUnderscore = true;
    } else if (isDigit(c)) {
    } else if (c == '_' && i > 0 && i + 1 < s.size() && (isLower(s[i + 1]) || isDigit(s[i + 1]))) {
      sawUnderscore = true;
      lowerAfterUnderscore = false;
    } else {
      break;
    }
  }
  // Example: "user_id2" passes the scan completely and is returned unchanged.
  if (i == s.size()) return std::string(s);

  // The valid prefix is kept as it is, and the rest is rebuilt word by word.
  std::string out(s.substr(0, i));
  // An upper-case run right after a prefix without lower-case letters belongs
  // to the prefix's word ("ID" in "ID", "a_1B").
  if (isUpper(s[i]) && (!sawLower || (sawUnderscore && !lowerAfterUnderscore))) appendWord(s, i, out);
  while (i < s.size()) {
    const char c = s[i];
    // Any other character is dropped, and the next word starts after an underscore. Example:
    // "foo-bar" becomes "foo_bar".
    if (!isLower(c) && !isUpper(c) && !isDigit(c)) {
      ++i;
      continue;
    }
    if (!out.empty()) out += '_';
    // An upper-case run is lower-cased together with the lower-case run after it. So "HTTPServer"
    // becomes "httpserver", not "http_server".
    appendWord(s, i, out);
  }
  return out;
}

std::vector<std::string> normalizeCollections(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(toSnakeCase(n));
  // The names are sorted after conversion. Duplicates are kept.
  std::sort(out.begin(), out.end());
  return out;
}

// The fixed lower bound of a full replay. The upper bound is the caller's now.
Time fullReplayStart() { return Time::fromUnix(1420070400); }

Result<std::pair<Time, Time>> getTimeRange(bool full, std::string_view from, std::string_view to,
                                           const Time& now) {
  if (full) {
    // The full flag excludes explicit bounds. Otherwise both bounds must parse in minute form, and
    // the first failure is returned.
    if (!from.empty() || !to.empty()) return fail("do not specify from and to in addition to full");
    return std::pair{fullReplayStart(), now};
  }
  auto lower = parseMinuteForm(from);
  if (!lower) return std::unexpected(std::move(lower.error()));
  auto upper = parseMinuteForm(to);
  if (!upper) return std::unexpected(std::move(upper.error()));
  return std::pair{std::move(*lower), std::move(*upper)};
}

void bindSyncRequestFlags(cmdline::FlagSet& f, SyncRequestParams& p, std::string_view projectIDHelp) {
  f.string(&p.WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses/projects from workspace");
  f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  f.stringList(&p.Collections, "collection", 'c', "specific collections (optional)");
  f.string(&p.Group, "group", 'g', "", "assign a group to this sync");
  f.boolean(&p.OnlyEvents, "only-events", 'e', false, "only sync events data");
  f.boolean(&p.OnlyObjects, "only-objects", 'o', false, "only sync objects data");
  f.string(&p.VersionChannel, "version-channel", 'v', "", "run an alternate task definition (eg: 'qa')");
  f.string(&p.SchemaName, "schema-name", 's', "", "override the default schema name");
  f.boolean(&p.Debug, "debug", 'd', false, "enable debug logging");
  // The help text for project-id comes from the caller, because its meaning differs between
  // commands.
  f.stringList(&p.ProjectIDs, "project-id", 'p', std::string(projectIDHelp));
}

taskrunner::RunRequest runRequestFrom(const SyncRequestParams& p) {
  taskrunner::RunRequest req;
  req.RunGroup = p.Group;
  // The two flags cross over: only-objects excludes events data, and only-events excludes objects
  // data. Setting both excludes both.
  req.ExcludeEventsData = p.OnlyObjects;
  req.ExcludeObjectsData = p.OnlyEvents;
  // Collection names are sent snake-cased and sorted.
  req.CollectionFilter = normalizeCollections(p.Collections);
  req.VersionChannel = p.VersionChannel;
  req.SchemaNameOverride = p.SchemaName;
  req.LogLevel = p.LogLevel();
  return req;
}

void printSyncRequested(IO& io, std::string_view what, std::string_view launcher, std::string_view warehouseID,
                        std::string_view projectID, int64_t runID) {
  io.out(io.pal().green(fmt::format("{} requested successfully!", what)) + "\n");
  // The hint comes from syncHint. It uses the launcher, warehouse, project and the run ID as
  // decimal text.
  io.out(syncHint(launcher, warehouseID, projectID, std::to_string(runID)) + "\n");
}

}  // namespace qx::cmd
