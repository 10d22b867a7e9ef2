// Lookups and the write-back of warehouse connections (Setting records) and
// their kinds, and the ping service's connection test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clients/database/records.h"
#include "core/result.h"
#include "dal/dal.h"

namespace qx::dal {

// "DatabaseSetting.GetOne" by ID; the service's error as it came.
Result<db::Setting> GetWarehouse(const DAL&, std::string_view warehouseID);

// The passwords a warehouse record holds: the texts of its settings'
// "password" and "ciphertext" entries that are not empty.
std::vector<std::string> warehouseSecrets(const db::Setting& record);

// Sends the whole record with "DatabaseSetting.Update". A record with a
// non-zero UpdatedAt gets it as IfUnmodifiedSince first, so the service
// refuses the write when the warehouse changed since it was read.
// A service may quote the record in its refusal: the error comes back with
// the record's secrets, and the formerSecrets of a record a change took them
// out of, redacted in every spelling a JSON writer gives them.
Result<void> UpdateWarehouse(const DAL&, db::Setting& record, const std::vector<std::string>& formerSecrets = {});

// The kind slug of a warehouse ("redshift", ...): the warehouse, then its
// Database record.
Result<std::string> GetWarehouseKind(const DAL&, std::string_view warehouseID);

// The ID of the Database record of a kind slug.
Result<std::string> GetDatabaseID(const DAL&, std::string_view kindSlug);

// The warehouses of a workspace, of one kind when kind is not empty, in the
// service's order.
Result<std::vector<db::Setting>> GetWorkspaceWarehouses(const DAL&, std::string_view workspaceID,
                                                        std::string_view kind);

// Asks the ping service to test the warehouse's connection. Fails with the
// service's customer-facing reason when it gives one, else its technical one.
Result<void> PingWarehouse(const DAL&, std::string_view warehouseID);

}  // namespace qx::dal
