/*
 * Assembles the `qa` group from its `run` and `status` subcommands. `run` binds its flags into a
 * RunParams that its run closure also holds. `status` passes its positional arguments straight to
 * qa::Status.
 */
#include <memory>

#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/qa/qa.h"

namespace qx::cmd {
namespace {

// The layout --from and --to are read in.
constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";

std::unique_ptr<cmdline::Command> newRunCommand(QA& q, std::shared_ptr<qa::RunParams> p) {
  auto c = std::make_unique<cmdline::Command>("run", "Starts a QA run.");
  // The flags are persistent flags of `run`. The --from and --to help texts embed the layout
  // constant, but the times are parsed later, in qa::Run.
  auto& f = c->persistentFlags();
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will run all enabled projects for the workspace workspace");
  f.string(&p->ProjectID, "project-id", 'p', "", "specific project");
  f.string(&p->DBType, "db-type", 'd', "", "specific database type to QA. By default all");
  f.string(&p->Branch, "branch", 'b', "", "specific branch to QA. By default `qa`");
  f.string(&p->From, "from", 'f', "",
           fmt::format("qa lower bound (formatted as {}). Default one hour ago", kRFC3339Layout));
  f.string(&p->To, "to", 't', "", fmt::format("qa upper bound (formatted as {}), Default now", kRFC3339Layout));
  c->setRun([&q, p](cmdline::Command&, const std::vector<std::string>&) { return qa::Run(q, *p); });
  return c;
}

std::unique_ptr<cmdline::Command> newStatusCommand(QA& q) {
  auto c = std::make_unique<cmdline::Command>("status", "Retrieves the status for a QA run.");
  // No checks here: the argument count and the ID's form are checked by qa::Status.
  c->setRun([&q](cmdline::Command&, const std::vector<std::string>& args) { return qa::Status(q, args); });
  return c;
}

}  // namespace

std::unique_ptr<cmdline::Command> newQACommand(QA& q) {
  auto c = std::make_unique<cmdline::Command>("qa", "Manage QA runs");
  c->add(newRunCommand(q, std::make_shared<qa::RunParams>()));
  c->add(newStatusCommand(q));
  return c;
}

}  // namespace qx::cmd
