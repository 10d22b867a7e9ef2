/*
 * Builds the schemas command tree: a group command that lists schemas, plus export, import, update
 * and update-collections. One shared Params object, filled by the group's persistent flags, is
 * captured by the group's run and by export, update and update-collections, so each reads the
 * filters parsed for the whole command line. Import binds its own ImportParams instead. Each
 * command's flag values live in a shared_ptr held by its run callback, which keeps them alive
 * after the builder returns. The Runner is captured by reference, so it must outlive the returned
 * command.
 */
#include <functional>
#include <memory>

#include "cmd/commands.h"
#include "cmd/schemas/schemas.h"

namespace qx::cmd {
namespace {

using RunArgs = const std::vector<std::string>&;
using schemas::Params;

std::unique_ptr<cmdline::Command> newExportCommand(Runner& r, std::shared_ptr<Params> p) {
  auto c = std::make_unique<cmdline::Command>("export", "export schema as CSV");
  // The positional arguments are ignored. Params is read only when the command runs, after flag
  // parsing has filled it.
  c->setRun([&r, p](cmdline::Command&, RunArgs) { return schemas::Export(r, *p); });
  return c;
}

std::unique_ptr<cmdline::Command> newImportCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("import", "import modified schema CSV to apply changes in bulk");
  auto ip = std::make_shared<schemas::ImportParams>();
  // Unlike the update commands, --dry-run defaults to true here, so import only prints the changes
  // unless the flag is given as false.
  c->flags().boolean(&ip->DryRun, "dry-run", 0, true, "only output changes that will be made");
  c->setRun([&r, ip](cmdline::Command&, RunArgs) { return schemas::Import(r, *ip); });
  return c;
}

// The flags of `update` and `update-collections`: --dry-run, the command's
// own (bindOwn), then --enable and --disable, in the order completion lists
// them.
template <class UpdateParams>
void bindUpdateFlags(cmdline::FlagSet& f, UpdateParams& up, const std::function<void()>& bindOwn = {}) {
  // The update commands default to applying changes, so --dry-run must be given to only print
  // them.
  f.boolean(&up.DryRun, "dry-run", 0, false, "print changes (but don't make them)");
  if (bindOwn) bindOwn();
  f.boolean(&up.Enable, "enable", 0, false, "enable properties");
  f.boolean(&up.Disable, "disable", 0, false, "disable properties");
}

std::unique_ptr<cmdline::Command> newUpdateCommand(Runner& r, std::shared_ptr<Params> p) {
  auto c = std::make_unique<cmdline::Command>("update", "Update schema properties",
                                          "Update matched schema properties (enable/disable, change type, etc)");
  auto up = std::make_shared<schemas::UpdateParams>();
  auto& f = c->flags();
  // The callback binds --type between --dry-run and --enable. It runs inside bindUpdateFlags,
  // while f and up are still in scope.
  bindUpdateFlags(f, *up, [&] { f.string(&up->Type, "type", 0, "", "change type of properties"); });
  c->setRun([&r, p, up](cmdline::Command&, RunArgs) { return schemas::Update(r, *p, *up); });
  return c;
}

std::unique_ptr<cmdline::Command> newUpdateCollectionsCommand(Runner& r, std::shared_ptr<Params> p) {
  auto c = std::make_unique<cmdline::Command>("update-collections", "Update schema collections",
                                          "Update matched schema collections (enable/disable)");
  auto up = std::make_shared<schemas::UpdateCollectionsParams>();
  // With no bindOwn, this command gets only the three shared flags.
  bindUpdateFlags(c->flags(), *up);
  c->setRun([&r, p, up](cmdline::Command&, RunArgs) { return schemas::UpdateCollections(r, *p, *up); });
  return c;
}

}  // namespace

std::unique_ptr<cmdline::Command> newSchemasCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("schemas", "Manage connector schemas",
                                          "See schema for an entire workspace (all projects) or an individual project");
  // One set of filters for the whole group, read by the group command and
  // every subcommand but import.
  auto p = std::make_shared<Params>();
  auto& pf = c->persistentFlags();
  pf.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "specific workspace");
  pf.stringList(&p->ProjectIDs, "project-id", 'p', "specific projects");
  pf.string(&p->WarehouseID, "warehouse-id", 'w', "", "specific warehouse");
  pf.string(&p->Collections, "collections", 'c', "", "collection filter regex");
  pf.string(&p->Properties, "properties", 'P', "", "property filter regex");
  pf.string(&p->Source, "source", 's', "", "source filter");
  c->setRun([&r, p](cmdline::Command&, RunArgs) { return schemas::Get(r, *p); });

  // Export and both update commands share p with the group, so the same -W, -p, -w and filter
  // flags select their schemas; import takes none of them.
  c->add(newExportCommand(r, p));
  c->add(newImportCommand(r));
  c->add(newUpdateCommand(r, p));
  c->add(newUpdateCollectionsCommand(r, p));
  return c;
}

}  // namespace qx::cmd
