// The read, change, write cycle that every warehouse setting switch shares.
#pragma once

#include <functional>
#include <string_view>

#include "clients/database/records.h"
#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd::feature {

// Fails with "warehouse ID is required" for an empty ID (calling nothing);
// reads the warehouse (errors wrapped in readMessage), lets change check and
// change the record, writes the whole record back (errors wrapped in "unable
// to update warehouse settings") and prints "warehouse settings updated".
// The record goes back as read apart from what change did: every field the
// program doesn't interpret travels unchanged.
Result<void> changeWarehouse(Runner& r, std::string_view warehouseID, std::string_view readMessage,
                             const std::function<Result<void>(db::Setting&)>& change);

// The record's Options, attached first as a fresh Options with every field
// zero when it has none.
db::Options& optionsOf(db::Setting& w);

}  // namespace qx::cmd::feature
