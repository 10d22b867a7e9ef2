// Reads and changes of collection schemas through the schema service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clients/schema/records.h"
#include "core/io.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// At most this many "Schema.Property" calls are in flight at once.
inline constexpr size_t kPropertyUpdateWorkers = 100;

// Every schema of the projects that matches the warehouse, the source and the
// two regular expressions (passed to the service unchanged), each with all
// its properties, in the service's order.
Result<std::vector<schema::Schema>> GetSchemas(const DAL&, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs,
                                               std::string_view collections, std::string_view properties,
                                               std::string_view source);

// The first schema of that warehouse, project, source and collection, with
// all its properties; "not found" when there is none.
Result<schema::Schema> GetSchema(const DAL&, std::string_view warehouseID, std::string_view projectID,
                                 std::string_view source, std::string_view collection);

// Sends one "Schema.Property" call per change, up to kPropertyUpdateWorkers
// at once. A failed change is reported by a red line of its own on io.out
// (lines of different workers never interleave, they come in the order the
// calls fail); after every call has ended one summary line follows. Never
// fails: the lines are the outcome.
void UpdateSchemaProperties(const DAL&, IO& io, const std::vector<schema::PropertyParams>& changes);

// Sends the whole batch in one "Schema.Toggle" call and, on success, writes
// "successfully updated %d collections" in green. The service's error is
// returned unchanged, with nothing written.
Result<void> UpdateSchemaCollections(const DAL&, IO& io, const schema::ToggleParams& params);

}  // namespace qx::dal
