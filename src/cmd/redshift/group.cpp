/*
 * Builds the `redshift` group with its dedupe, schema-match and vacuum subcommands. Each
 * subcommand owns a params object shared with its run closure: the flags write into it at parse
 * time, and the closure hands it to the matching redshift function, which turns it into the task's
 * command line.
 */
#include <memory>

#include "cmd/commands.h"
#include "cmd/redshift/redshift.h"

namespace qx::cmd {
namespace {

using Args = const std::vector<std::string>&;

// The warehouse selectors every redshift command has.
template <class Params>
void bindWarehouseFlags(cmdline::FlagSet& f, Params& p) {
  // Both selectors default to empty; which one is used is decided when the warehouse is chosen.
  f.string(&p.WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouse from workspace");
  f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
}

std::unique_ptr<cmdline::Command> newDedupeCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("dedupe", "run a manual dedupe for redshift databases");
  auto p = std::make_shared<redshift::DedupeParams>();
  auto& f = c->flags();
  bindWarehouseFlags(f, *p);
  // A repeatable flag. The IDs are later joined with commas into one task argument, so an empty
  // list gives an empty --projects value.
  f.stringArray(&p->ProjectIDs, "project-id", 'p', "specific project(s)");
  f.boolean(&p->DryRun, "dry-run", 0, false, "");
  c->setRun([&r, p](cmdline::Command&, Args) { return redshift::Dedupe(r, *p); });
  return c;
}

std::unique_ptr<cmdline::Command> newSchemaMatchCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("schema-match", "conform a customer's warehouse to their Telvane schema");
  auto p = std::make_shared<redshift::SchemaParams>();
  auto& f = c->flags();
  bindWarehouseFlags(f, *p);
  f.stringArray(&p->ProjectIDs, "project-id", 'p', "specific project(s)");
  // Each boolean reaches the task as an explicit true or false, so a flag left unset becomes a
  // false argument rather than a missing one.
  f.boolean(&p->MatchColumns, "match-columns", 0, false, "deletes columns for disabled properties");
  f.boolean(&p->MatchColumnTypes, "match-column-types", 0, false,
            "updates column types and handles conversion automatically");
  f.boolean(&p->MatchTables, "match-tables", 0, false, "delete tables for disabled collections");
  f.boolean(&p->MatchSchemas, "match-schemas", 0, false, "delete schemas for disable projects");
  f.boolean(&p->ForceColumnTypes, "force-column-types", 0, false,
            "updates column types but will drop data when conversion is not automatic");
  f.boolean(&p->MigrateTables, "migrate-tables", 0, false, "migrate legacy v1 tables to v2");
  // --debug also forces --dry-run=true in the task's arguments and sets debug logging in its
  // environment.
  f.boolean(&p->Debug, "debug", 'd', false, "only logs the changes it will make");
  f.boolean(&p->DryRun, "dry-run", 0, false, "only logs the changes it will make");
  c->setRun([&r, p](cmdline::Command&, Args) { return redshift::SchemaMatch(r, *p); });
  return c;
}

std::unique_ptr<cmdline::Command> newVacuumCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("vacuum", "run a vacuum and analyze process for the given warehouse");
  auto p = std::make_shared<redshift::VacuumParams>();
  auto& f = c->flags();
  bindWarehouseFlags(f, *p);
  // The default 0 is passed through unchanged as --query-slots=0.
  f.int64(&p->QuerySlots, "query-slots", 0, 0, "set number of query slots to use for vacuum commands");
  f.boolean(&p->EnableDeepCopy, "enable-deep-copy", 0, false, "free up space using deep copy method");
  c->setRun([&r, p](cmdline::Command&, Args) { return redshift::Vacuum(r, *p); });
  return c;
}

}  // namespace

std::unique_ptr<cmdline::Command> newRedshiftCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("redshift", "Tools for troubleshooting redshift warehouses");
  c->add(newDedupeCommand(r));
  c->add(newSchemaMatchCommand(r));
  c->add(newVacuumCommand(r));
  return c;
}

}  // namespace qx::cmd
