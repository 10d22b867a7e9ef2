/*
 * Turns database-service and ping-service calls into warehouse lookups, a conditional write-back
 * and a connection test. Each function fills a params record with only its lookup fields and sends
 * it through a fresh client from services.h. GetWarehouseKind and GetWorkspaceWarehouses chain two
 * calls, and a failed chained lookup stops the call. UpdateWarehouse removes the record's secrets
 * from a failed write's error text.
 */
#include "dal/warehouses.h"

#include <nlohmann/json.hpp>

#include "core/redact.h"
#include "dal/services.h"

namespace qx::dal {

Result<db::Setting> GetWarehouse(const DAL& d, std::string_view warehouseID) {
  db::Setting params;
  params.ID = std::string(warehouseID);
  return dbService(d).databaseSettingGetOne(params);
}

std::vector<std::string> warehouseSecrets(const db::Setting& record) {
  std::vector<std::string> out;
  // Settings that are not a JSON object yield no secrets.
  if (!record.Settings->is_object()) return out;
  for (const char* key : {"password", "ciphertext"}) {
    auto it = record.Settings->find(key);
    // Only non-empty strings count; a number or null under either key is not taken as a secret.
    if (it != record.Settings->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out.push_back(it->get<std::string>());
  }
  return out;
}

Result<void> UpdateWarehouse(const DAL& d, db::Setting& record, const std::vector<std::string>& formerSecrets) {
  // A zero UpdatedAt leaves IfUnmodifiedSince as it was, so the write is not made conditional.
  if (!record.UpdatedAt.isZero()) record.IfUnmodifiedSince = record.UpdatedAt;
  // The service answers with the stored record; only the error matters here.
  auto r = dbService(d).databaseSettingUpdate(record);
  if (r) return {};
  std::vector<std::string> secrets = warehouseSecrets(record);
  // Both the current and the former secrets are redacted, since a refusal may quote either the new
  // or the old value.
  secrets.insert(secrets.end(), formerSecrets.begin(), formerSecrets.end());
  return fail(redactSecrets(std::move(r.error().message), secrets));
}

Result<std::string> GetWarehouseKind(const DAL& d, std::string_view warehouseID) {
  auto warehouse = GetWarehouse(d, warehouseID);
  // The second lookup needs the warehouse's DatabaseID, so a failure here stops the chain with a
  // wrapped error.
  if (!warehouse) return failWrap("failed to get database settings from mongo", warehouse.error());
  db::Database params;
  params.ID = warehouse->DatabaseID;
  auto kind = dbService(d).databaseGetOne(params);
  if (!kind) return failWrap("failed to get database metadata from mongo", kind.error());
  return std::move(kind->Slug);
}

Result<std::string> GetDatabaseID(const DAL& d, std::string_view kindSlug) {
  db::Database params;
  params.Slug = std::string(kindSlug);
  auto kind = dbService(d).databaseGetOne(params);
  if (!kind) return failWrap("failed to get database metadata from mongo", kind.error());
  return std::move(kind->ID);
}

Result<std::vector<db::Setting>> GetWorkspaceWarehouses(const DAL& d, std::string_view workspaceID,
                                                        std::string_view kind) {
  db::Setting params;
  params.WorkspaceID = std::string(workspaceID);
  // An empty kind leaves DatabaseID unset, so every warehouse of the workspace is listed; an
  // unknown kind fails before listing.
  if (!kind.empty()) {
    auto id = GetDatabaseID(d, kind);
    if (!id) return std::unexpected(id.error());
    params.DatabaseID = std::move(*id);
  }
  return dbService(d).databaseSettingGetAll(params);
}

Result<void> PingWarehouse(const DAL& d, std::string_view warehouseID) {
  ping::PingInput params;
  params.WarehouseID = std::string(warehouseID);
  auto result = pingService(d).warehousePing(params);
  if (!result) return std::unexpected(std::move(result.error()));
  // The reasons decide; "ok" is not consulted, so an answer without either
  // reason is a success.
  if (!result->CustomerError.empty()) return fail(result->CustomerError);
  if (!result->Error.empty()) return fail(result->Error);
  return {};
}

}  // namespace qx::dal
