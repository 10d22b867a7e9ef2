// The interactive pickers: a numbered table of warehouses or projects shown
// through the Prompter, the operator's answer read back from it. Every
// command that takes a workspace slug without a warehouse or project ID ends
// up here; the lookups behind them are the data layer's.
//
// Answers are plain decimal integers with an optional sign, taken exactly as
// typed apart from the line feed (no trimming: a CR of a CR LF line makes the
// answer invalid). An invalid or out-of-range answer asks again; end of input
// ends the picker with the read error. Whatever way a picker ends, its last
// act is showing one empty line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/database/records.h"
#include "cmd/shared/prompter.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::cmd {

// One warehouse of the list: the only one is chosen without asking; with
// more, a table (kind looked up per row, two calls each, all before anything
// is shown) and the prompt. Fails with "no warehouses to pick from" when the
// list is empty.
Result<db::Setting> PickWarehouse(const dal::DAL&, Prompter&, const std::vector<db::Setting>&);

// One warehouse or, with a negative answer, none meaning all. Always asks,
// also for a single warehouse; an empty list gives none without asking.
Result<std::optional<db::Setting>> PickOptionalWarehouse(const dal::DAL&, Prompter&, const std::vector<db::Setting>&);

// The ID of one project of the list; the only one is chosen without asking.
Result<std::string> PickProjectID(Prompter&, const std::vector<db::Project>&);

// One project ID, or with a negative answer every ID in list order; the only
// one is chosen without asking.
Result<std::vector<std::string>> PickProjectIDs(Prompter&, const std::vector<db::Project>&);

// PickWarehouseByWorkspace is with the rest of warehouse choice, in
// cmd/shared/choose_warehouse.h.

// Project IDs of the workspace with that slug, chosen with PickProjectIDs.
Result<std::vector<std::string>> PickProjectsByWorkspace(const dal::DAL&, Prompter&, std::string_view slug);

}  // namespace qx::cmd
