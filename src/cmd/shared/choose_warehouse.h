// Warehouse choice, for every command that works on one warehouse: the given
// ID (-w), or with only a workspace slug (-W) the operator's pick among that
// workspace's warehouses, of one kind where the command needs it. What
// differs between commands (when a missing slug is an error, the words put in
// front of a failed pick, whether none may be picked) is a WarehouseRules
// value; each command's rules are named here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "clients/database/records.h"
#include "cmd/shared/prompter.h"
#include "cmd/runner.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::cmd {

// The contexts put in front of each step's failure when the warehouse is
// picked from a workspace.
struct PickSteps {
  std::string_view workspace = "unable to find workspace";  // the workspace lookup; "" leaves it as is
  std::string_view list = "unable to find warehouses";      // its warehouses
  std::string_view pick = "unable to pick warehouse";       // the picker
};

struct WarehouseRules {
  // Only warehouses of this kind: a given ID is checked against it (failing
  // with wrongKind) and the picker lists only these. Empty: any kind.
  std::string_view kind;
  std::string_view wrongKind;
  // With neither ID nor slug: this failure; empty text goes on with the empty
  // ID, or picks with the empty slug when pickWithoutSlug.
  std::string_view missing;
  bool pickWithoutSlug = false;
  PickSteps steps;
  // Put in front of a failed pick; empty leaves the error as the steps made it.
  std::string_view pickFailed;
  // The failure when the pick gives an empty ID; empty text accepts it.
  std::string_view pickedEmpty;
  // A negative answer picks none, meaning every warehouse (the ID stays empty).
  bool optional = false;
};

struct ChosenWarehouse {
  std::string ID;
  std::optional<db::Setting> Picked;        // the record, when picked
  std::optional<db::Workspace> Workspace;   // the workspace, when picked from one
};

// The warehouse by the rules, a picker asking through p. knownWorkspace: the
// slug's workspace when the command has already read it (it is then not
// looked up again).
Result<ChosenWarehouse> chooseWarehouse(const dal::DAL& d, Prompter& p, std::string_view warehouseID,
                                        std::string_view workspaceSlug, const WarehouseRules& rules,
                                        const db::Workspace* knownWorkspace = nullptr);

// The root-level commands' way (ping, cli): fails with "unable to get
// warehouse" when the picker gives an empty ID, and with "Warehouse ID is
// required" when neither an ID nor a slug is given.
Result<std::string> chooseWarehouse(Runner& r, const std::string& warehouseID, const std::string& workspaceSlug);

// A warehouse of the workspace with that slug, of that kind when kind is not
// empty, chosen with PickWarehouse; returns its ID.
Result<std::string> PickWarehouseByWorkspace(const dal::DAL& d, Prompter& p, std::string_view slug,
                                             std::string_view kind);

// Each command's rules.
namespace warehouseRules {
// ping and cli.
inline constexpr WarehouseRules kRoot{.missing = "Warehouse ID is required", .pickedEmpty = "unable to get warehouse"};
// run and replay: only with a slug; otherwise the ID as given.
inline constexpr WarehouseRules kRunReplay{.pickFailed = "unable to get warehouse",
                                           .pickedEmpty = "unable to get warehouse"};
inline constexpr WarehouseRules kRunning{.pickFailed = "unable to get warehouse"};
// version picks even without a slug: the lookup's own error then tells the
// operator.
inline constexpr WarehouseRules kVersion{.pickWithoutSlug = true, .pickFailed = "unable to get warehouse"};
inline constexpr WarehouseRules kSync{.pickFailed = "unable to pick warehouse",
                                      .pickedEmpty = "unable to pick warehouse"};
inline constexpr WarehouseRules kFeature{.missing = "workspace slug required when not specifying warehouse id",
                                         .pickFailed = "failed to pick warehouse id"};
inline constexpr WarehouseRules kRedshift{.kind = "redshift",
                                          .wrongKind = "selected warehouse is not redshift",
                                          .missing = "either warehouse id or workspace slug is required"};
inline constexpr WarehouseRules kInfo{.missing = "missing warehouse",
                                      .steps = {"unable to get workspace", "unable to get warehouses",
                                                "unable to choose warehouse"}};
inline constexpr WarehouseRules kSchemas{.steps = {"", "unable to get warehouse", "unable to get warehouse"},
                                         .optional = true};
}  // namespace warehouseRules

}  // namespace qx::cmd
