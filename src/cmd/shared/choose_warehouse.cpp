/*
 * Resolves the warehouse a command works on. chooseWarehouse takes a given ID, checked against the
 * rules' kind when one is set. Otherwise it picks from a workspace through pickFromWorkspace, then
 * applies the rules' texts to failures and empty picks. pickFromWorkspace reads the workspace
 * unless one is supplied, lists its warehouses of the kind and asks through the prompter. The two
 * other entry points reduce the result to its ID, one under the root rules and one under a bare
 * kind filter.
 */
#include "cmd/shared/choose_warehouse.h"

#include "cmd/shared/pickers.h"
#include "dal/warehouses.h"
#include "dal/workspaces.h"

namespace qx::cmd {
namespace {

// Error e with context in front, or unchanged for an empty context.
Error within(std::string_view context, Error e) { return context.empty() ? std::move(e) : wrap(context, e); }

// Each failure is prefixed with its own step's text from rules.steps. An empty text leaves that
// step's error as it is.
Result<ChosenWarehouse> pickFromWorkspace(const dal::DAL& d, Prompter& p, std::string_view slug,
                                          const WarehouseRules& rules, const db::Workspace* known) {
  ChosenWarehouse chosen;
  if (known) {
    chosen.Workspace = *known;
  } else {
    auto workspace = dal::GetWorkspace(d, slug);
    if (!workspace) return std::unexpected(within(rules.steps.workspace, workspace.error()));
    chosen.Workspace = std::move(*workspace);
  }
  auto warehouses = dal::GetWorkspaceWarehouses(d, chosen.Workspace->ID, rules.kind);
  if (!warehouses) return std::unexpected(within(rules.steps.list, warehouses.error()));
  // With optional rules the picker may return none. Picked then stays empty and so does the ID.
  if (rules.optional) {
    auto picked = PickOptionalWarehouse(d, p, *warehouses);
    if (!picked) return std::unexpected(within(rules.steps.pick, picked.error()));
    chosen.Picked = std::move(*picked);
  } else {
    auto picked = PickWarehouse(d, p, *warehouses);
    if (!picked) return std::unexpected(within(rules.steps.pick, picked.error()));
    chosen.Picked = std::move(*picked);
  }
  // The ID is filled in only when a warehouse was picked.
  if (chosen.Picked) chosen.ID = chosen.Picked->ID;
  return chosen;
}

}  // namespace

Result<ChosenWarehouse> chooseWarehouse(const dal::DAL& d, Prompter& p, std::string_view warehouseID,
                                        std::string_view workspaceSlug, const WarehouseRules& rules,
                                        const db::Workspace* knownWorkspace) {
  if (!warehouseID.empty()) {
    // A kind rule costs one lookup of the given ID, and a mismatch fails with wrongKind. For
    // example, kRedshift given a warehouse of another kind fails with "selected warehouse is not
    // redshift".
    if (!rules.kind.empty()) {
      auto kind = dal::GetWarehouseKind(d, warehouseID);
      if (!kind) return std::unexpected(kind.error());
      if (*kind != rules.kind) return fail(std::string(rules.wrongKind));
    }
    // Without a kind rule, the given ID is returned with neither record nor workspace, and without
    // any lookup.
    return ChosenWarehouse{std::string(warehouseID), std::nullopt, std::nullopt};
  }
  // With neither slug nor known workspace, only pickWithoutSlug continues to the picker. Otherwise
  // the call fails with the missing text, or returns an empty choice if that text is empty.
  if (workspaceSlug.empty() && !knownWorkspace && !rules.pickWithoutSlug) {
    if (!rules.missing.empty()) return fail(std::string(rules.missing));
    return ChosenWarehouse{};
  }
  auto chosen = pickFromWorkspace(d, p, workspaceSlug, rules, knownWorkspace);
  if (!chosen) return std::unexpected(within(rules.pickFailed, chosen.error()));
  // An empty pick fails only when pickedEmpty has text and the rules are not optional. Under
  // kSchemas, an empty pick means every warehouse.
  if (chosen->ID.empty() && !rules.pickedEmpty.empty() && !rules.optional) return fail(std::string(rules.pickedEmpty));
  return chosen;
}

Result<std::string> chooseWarehouse(Runner& r, const std::string& warehouseID, const std::string& workspaceSlug) {
  auto chosen = chooseWarehouse(r.d(), r.prompt(), warehouseID, workspaceSlug, warehouseRules::kRoot);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return std::move(chosen->ID);
}

Result<std::string> PickWarehouseByWorkspace(const dal::DAL& d, Prompter& p, std::string_view slug,
                                             std::string_view kind) {
  // Default rules: the steps use their default texts, nothing is optional and no empty-pick check
  // applies, so an empty ID can come back.
  auto chosen = pickFromWorkspace(d, p, slug, WarehouseRules{.kind = kind}, nullptr);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return std::move(chosen->ID);
}

}  // namespace qx::cmd
