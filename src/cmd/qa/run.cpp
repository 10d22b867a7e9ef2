/*
 * Turns the `qa run` flags into QA service requests and sends them. Run resolves the time window
 * (by default from an hour before now to now) and the branch. getQARequests builds every RunArgs,
 * doing all lookups first, and sendRequests submits them in turn. The seed drives the random
 * choice of test project, so a fixed seed repeats the same picks.
 */
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "clients/qa/deployment.h"
#include "cmd/qa/qa.h"
#include "cmd/qa/write.h"
#include "dal/dal.h"
#include "dal/projects.h"
#include "dal/services.h"
#include "dal/workspaces.h"
#include "print/sanitize.h"

namespace qx::cmd::qa {
namespace {

namespace svc = ::qx::qa;

// The time given on the command line, or the default when none was.
Result<Time> windowBound(std::string_view text, const Time& otherwise) {
  // An empty text means the flag was not given. Any other text must parse as RFC 3339, or the
  // command stops before a request is built.
  if (text.empty()) return otherwise;
  auto t = parseRFC3339(text);
  if (!t) return failWrap("error parsing date", t.error());
  return t;
}

Result<const svc::KindFixtures*> fixturesOf(std::string_view dbType) {
  // A null from fixturesFor means the kind is unknown; it becomes an error that names the kind.
  const auto* k = svc::fixturesFor(dbType);
  if (!k) return fail(fmt::format("unrecognized db type {}", dbType));
  return k;
}

// Every request for a kind targets that kind's default warehouse, whatever project it is for.
svc::RunArgs request(std::string projectID, const svc::KindFixtures& k, const Time& from, const Time& to,
                     std::string_view branch) {
  svc::RunArgs a;
  a.ProjectID = std::move(projectID);
  a.WarehouseID = std::string(k.DefaultWarehouse);
  a.From = from;
  a.To = to;
  a.DbType = std::string(k.DBType);
  a.Branch = std::string(branch);
  return a;
}

}  // namespace

Result<std::vector<svc::RunArgs>> getQARequests(QA& q, const RunParams& p, const Time& from, const Time& to,
                                                std::string_view branch, uint64_t seed) {
  const dal::DAL& d = q.d();
  // One generator serves every pick in this call, so with several kinds each pick draws the next
  // value, and the same seed gives the same sequence.
  std::mt19937_64 rng(seed);
  std::vector<svc::RunArgs> out;

  if (!p.WorkspaceSlug.empty()) {
    auto ws = dal::GetWorkspace(d, p.WorkspaceSlug);
    if (!ws) return failWrap("error getting workspace", ws.error());
    auto projects = dal::GetWorkspaceProjects(d, ws->ID);
    if (!projects) return failWrap("error getting projects for workspace", projects.error());
    if (p.DBType.empty()) return fail("db type is required for QA run for workspace");
    // The kind is checked only after the workspace and its projects have been read, so a missing
    // workspace is reported first. A project whose Enabled is unset counts as disabled.
    auto k = fixturesOf(p.DBType);
    if (!k) return std::unexpected(k.error());
    for (const auto& project : *projects)
      if (project.Enabled.value_or(false)) out.push_back(request(project.ID, **k, from, to, branch));
    return out;
  }

  if (!p.ProjectID.empty()) {
    auto project = dal::GetProject(d, p.ProjectID);
    if (!project) return failWrap("error getting project", project.error());
    // The lookup makes sure the project exists, and the request uses the ID that the lookup
    // returned.
    if (p.DBType.empty()) return fail("db type is required for QA run for workspace");
    auto k = fixturesOf(p.DBType);
    if (!k) return std::unexpected(k.error());
    out.push_back(request(project->ID, **k, from, to, branch));
    return out;
  }

  // A test project of each kind: the first or the second of its list, with
  // equal chance; the third is kept in reserve and never picked.
  auto testRequest = [&](const svc::KindFixtures& k) {
    return request(std::string(k.TestProjects[rng() % 2]), k, from, to, branch);
  };
  if (!p.DBType.empty()) {
    auto k = fixturesOf(p.DBType);
    if (!k) return std::unexpected(k.error());
    out.push_back(testRequest(**k));
    return out;
  }
  // Without a kind, one request is built per fixtures entry, in the order fixtures() lists them.
  for (const auto& k : svc::fixtures()) out.push_back(testRequest(k));
  return out;
}

Result<void> sendRequests(QA& q, const std::vector<svc::RunArgs>& requests) {
  IO& io = *q.io;
  for (const auto& req : requests) {
    auto resp = dal::qaService(q.d()).Run(req);
    if (!resp) return failWrap("error creating QA run", resp.error());
    const auto line = fmt::format("QA Run {} for {} requested for project {}\n", resp->ID, print::caret(req.DbType),
                                  print::caret(req.ProjectID));
    if (auto w = writeOut(io, line); !w) return failWrap("error writing to stdout", w.error());
  }
  return {};
}

Result<void> Run(QA& q, const RunParams& p, const Time& now) {
  // The default seed is now in Unix seconds, so two runs within the same second pick the same test
  // projects.
  return Run(q, p, now, static_cast<uint64_t>(now.unix));
}

Result<void> Run(QA& q, const RunParams& p, const Time& now, uint64_t seed) {
  auto from = windowBound(p.From, now.add(-std::chrono::hours(1)));
  if (!from) return std::unexpected(from.error());
  auto to = windowBound(p.To, now);
  if (!to) return std::unexpected(to.error());
  const std::string branch = p.Branch.empty() ? "qa" : p.Branch;

  auto requests = getQARequests(q, p, *from, *to, branch, seed);
  if (!requests) return std::unexpected(requests.error());
  return sendRequests(q, *requests);
}

}  // namespace qx::cmd::qa
