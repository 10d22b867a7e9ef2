// The qa group: asks the QA service to run projects' syncs on a code branch
// into the deployment's QA warehouses (`qa run`), and reads one QA run's
// outcome (`qa status`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clients/qa/records.h"
#include "cmd/runner.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::cmd::qa {

// The flags of `qa run`.
struct RunParams {
  std::string WorkspaceSlug;  // every enabled project of the workspace
  std::string ProjectID;      // one project (ignored with a workspace slug)
  std::string DBType;         // a warehouse kind; empty: every kind QA covers
  std::string From;           // RFC 3339 with a zone; empty: an hour before now
  std::string To;             // RFC 3339 with a zone; empty: now
  std::string Branch;         // empty: "qa"
};

// The QA runs to ask for, every lookup and check done before any is sent:
//   workspace slug: one per enabled project of the workspace (kind required);
//   project ID: one for that project (kind required);
//   neither: one per kind (only the given kind when there is one), each for a
//     test project of that kind, the first or the second at random from seed.
Result<std::vector<::qx::qa::RunArgs>> getQARequests(QA& q, const RunParams& p, const Time& from, const Time& to,
                                                     std::string_view branch, uint64_t seed);

// Asks the QA service for each run in turn and reports each one started; the
// first refusal ends it, leaving the runs before it started.
Result<void> sendRequests(QA& q, const std::vector<::qx::qa::RunArgs>& requests);

// `qa run`: reads the time window (relative to now), then asks for the runs.
// seed picks test projects; by default now in whole seconds.
Result<void> Run(QA& q, const RunParams& p, const Time& now = Time::now());
Result<void> Run(QA& q, const RunParams& p, const Time& now, uint64_t seed);

// `qa status <qaID>`: "QA is still running", the failed run's exit code
// with where to look next, or the finished run's results as indented JSON.
Result<void> Status(QA& q, const std::vector<std::string>& args);

}  // namespace qx::cmd::qa
