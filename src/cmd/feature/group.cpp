/*
 * Builds the "feature" command group and its subcommands. The `command` template gives each
 * subcommand its own parameter record: the bind lambda registers flags that write into that
 * record, and the run closure hands the filled record to the operation. The Runner is captured by
 * reference, so it must outlive the whole command tree.
 */
#include <memory>

#include "cmd/commands.h"
#include "cmd/feature/feature.h"

namespace qx::cmd {
namespace {

using RunArgs = const std::vector<std::string>&;

// A command whose flags fill a record of type P and whose run calls op with it.
template <class P, class Bind>
std::unique_ptr<cmdline::Command> command(Runner& r, const char* name, const char* help,
                                      Result<void> (*op)(Runner&, const P&), Bind bind) {
  auto c = std::make_unique<cmdline::Command>(name, help);
  // The record lives on the heap and is shared with the run closure, because the flag set holds
  // pointers into it that must stay valid until the command runs.
  auto p = std::make_shared<P>();
  // Registers the flags on the record's fields; parsing fills them before the run closure reads
  // *p.
  bind(c->flags(), *p);
  // Positional arguments are ignored, and P is deduced from op, so op and bind must agree on the
  // parameter type.
  c->setRun([&r, p, op](cmdline::Command&, RunArgs) { return op(r, *p); });
  return c;
}

}  // namespace

std::unique_ptr<cmdline::Command> newFeatureCommand(Runner& r) {
  using namespace feature;
  using cmdline::FlagSet;
  auto g = std::make_unique<cmdline::Command>(
      "feature", "Toggle warehouse related features",
      "Enable or disable features on customer warehouses, specific to the v2 pipeline.");

  // Each add hands ownership of a subcommand to the group, and the subcommands are listed in the
  // order they are added.
  g->add(command(r, "bigquery-location", "Set the region/location for a BigQuery warehouse", &BigqueryLocation,
                 [](FlagSet& f, BigqueryLocationParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specify warehouse");
                   f.string(&p.Location, "location", 'l', "", "specify region/location (eg: EU)");
                 }));
  g->add(command(r, "dedupe-window", "Add customizable dedupe window for supported warehouses (Redshift, Snowflake)",
                 &dedupeWindow, [](FlagSet& f, DedupeWindowParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specify warehouse");
                   // A zero window is the default; --all and --none are separate booleans, so
                   // which one takes effect is up to dedupeWindow.
                   f.duration(&p.Window, "window", 0, Duration(0), "dedupe within duration (eg: 72h)");
                   f.boolean(&p.All, "all", 0, false, "dedupe all time");
                   f.boolean(&p.None, "none", 0, false, "never dedupe");
                 }));
  g->add(command(r, "encrypt-password", "Encrypt a warehouse's password if there is one", &EncryptPassword,
                 [](FlagSet& f, EncryptPasswordParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "Warehouse ID");
                   f.boolean(&p.Force, "force", 'f', false, "Force encrypting password");
                 }));
  // frequency rejects negative durations and stores the value in whole seconds, so 90m is saved as
  // 5400.
  g->add(command(r, "frequency", "Set the sync frequency for a warehouse", &frequency,
                 [](FlagSet& f, FrequencyParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "Warehouse ID");
                   // Defaults to 24 hours when --frequency is not given.
                   f.duration(&p.Frequency, "frequency", 'f', std::chrono::hours(24), "Frequency");
                   // Defaults to true, so the new frequency counts as hand-set unless this flag is
                   // turned off.
                   f.boolean(&p.Custom, "custom", 0, true,
                             "if unset, the frequency will be reset by the frequency updater on it's next run");
                 }));
  g->add(command(r, "gdpr-bigquery-batch", "Set feature flags for bigquery priority=BATCH for GDPR deletions",
                 &gdprBigqueryBatch, [](FlagSet& f, GdprBigqueryBatchParams& p) {
                   // Repeatable; when no slugs are given and --none is not set, gdprBigqueryBatch
                   // fails before touching the flag.
                   f.stringList(&p.Workspaces, "workspace", 'W', "workspace slugs");
                   f.boolean(&p.None, "none", 0, false, "disable for all");
                 }));
  g->add(command(r, "max-connections", "Set the maximum connections per loader", &MaxConnections,
                 [](FlagSet& f, MaxConnectionsParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "Warehouse ID");
                   // -1 is the unset value, and MaxConnections rejects anything below it.
                   f.int64(&p.MaxConnections, "max-connections", 'm', -1, "Maximum connections per loader");
                 }));
  g->add(command(r, "nested-objects", "Enable nested objects for a project/warehouse connection", &NestedObjects,
                 [](FlagSet& f, NestedObjectsParams& p) {
                   f.string(&p.WorkspaceSlug, "workspace-slug", 'W', "", "Workspace Slug");
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "Warehouse ID");
                   // When no project IDs are given, --workspace-slug becomes required and the
                   // projects are picked from that workspace.
                   f.stringList(&p.ProjectIDs, "project-id", 'p', "Project ID");
                   f.boolean(&p.Disable, "disable", 0, false, "Disable instead of enable");
                 }));
  g->add(command(r, "qa", "Set feature flags for customer QA", &feature::QA, [](FlagSet& f, QAParams& p) {
    f.stringList(&p.Workspaces, "workspace", 'W', "workspace slugs");
    // Each tier takes a percentage, and qaRulesets caps it to the range 0 to 100.
    f.int64(&p.Low, "low", 0, 0, "low priority (free-tier)");
    f.int64(&p.Medium, "medium", 0, 0, "medium priority (self-service)");
    f.int64(&p.High, "high", 0, 0, "high priority (business-tier)");
    f.boolean(&p.None, "none", 0, false, "disable qa flags");
  }));
  g->add(command(r, "telvane-source", "Enable the Telvane internal source for a workspace", &TelvaneSource,
                 [](FlagSet& f, TelvaneSourceParams& p) {
                   f.string(&p.WorkspaceSlug, "workspace-slug", 'W', "", "Workspace Slug");
                   // This slug names the project that gets created; the source type that is looked
                   // up stays fixed whatever is given here.
                   f.string(&p.SourceSlug, "source-slug", 's', "telvane", "Slug for Telvane Source");
                 }));
  g->add(command(r, "varchar-limit", "set default VARCHAR size for supported warehouses", &redshiftVarchar,
                 [](FlagSet& f, VarcharLimitParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specify warehouse");
                   // 0 keeps the warehouse's default length, and negative values are rejected.
                   f.int64(&p.Limit, "limit", 0, 0, "length in chars (0 = default)");
                 }));
  g->add(command(r, "enable-warehouse", "Enable or disable syncs to a specific warehouse", &enableWarehouse,
                 [](FlagSet& f, EnableWarehouseParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specify warehouse");
                   f.boolean(&p.Disable, "disable", 0, false, "disable instead");
                 }));
  g->add(command(r, "enable-warehouse-project", "Enable or disable syncs for a specific project to a warehouse",
                 &enableWarehouseProject, [](FlagSet& f, EnableWarehouseProjectParams& p) {
                   f.string(&p.WarehouseID, "warehouse-id", 'w', "", "specify warehouse");
                   // Repeatable; several projects can be switched in one call.
                   f.stringList(&p.ProjectIDs, "project-id", 'p', "specify projects");
                   f.boolean(&p.Disable, "disable", 0, false, "disable instead");
                 }));
  return g;
}

}  // namespace qx::cmd
