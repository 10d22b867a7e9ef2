// The interactive pickers: a numbered table of warehouses or projects on the
// output, the operator's answer read from standard input. Every command that
// takes a workspace slug without a warehouse or project ID ends up here.
//
// Answers are plain decimal integers with an optional sign, taken exactly as
// typed apart from the line feed (no trimming: a CR of a CR LF line makes the
// answer invalid). An invalid or out-of-range answer asks again; end of input
// ends the picker with the read error. Whatever way a picker ends, its last
// act is writing one empty line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/database/records.h"
#include "core/io.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// One warehouse of the list: the only one is chosen without asking; with
// more, a table (kind looked up per row, two calls each, all before anything
// is written) and the prompt. Fails with "no warehouses to pick from" when
// the list is empty.
Result<db::Setting> PickWarehouse(const DAL&, IO&, const std::vector<db::Setting>&);

// One warehouse or, with a negative answer, none meaning all. Always asks,
// also for a single warehouse; an empty list gives none without asking.
Result<std::optional<db::Setting>> PickOptionalWarehouse(const DAL&, IO&, const std::vector<db::Setting>&);

// The ID of one project of the list; the only one is chosen without asking.
Result<std::string> PickProjectID(IO&, const std::vector<db::Project>&);

// One project ID, or with a negative answer every ID in list order; the only
// one is chosen without asking.
Result<std::vector<std::string>> PickProjectIDs(IO&, const std::vector<db::Project>&);

// A warehouse of the workspace with that slug, of that kind when kind is not
// empty, chosen with PickWarehouse; returns its ID.
Result<std::string> PickWarehouseByWorkspace(const DAL&, IO&, std::string_view slug, std::string_view kind);

// Project IDs of the workspace with that slug, chosen with PickProjectIDs.
Result<std::vector<std::string>> PickProjectsByWorkspace(const DAL&, IO&, std::string_view slug);

}  // namespace qx::dal
